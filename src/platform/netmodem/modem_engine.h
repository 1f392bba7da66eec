// The network modem's engine: its modes, the command line, dialing, the connection and its
// telnet codec, over a receive queue and sockets. It does no waiting of its own: the
// device's thread polls what `prepare` asks for and hands the engine what came.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/netmodem/com_port.h"
#include "platform/netmodem/net_command.h"
#include "platform/netmodem/net_dial.h"
#include "platform/netmodem/net_guard.h"
#include "platform/netmodem/net_modem.h"
#include "platform/netmodem/telnet_codec.h"
#include "platform/platform.h"
#include "platform/posix_fd.h"

namespace telvaro {

// Bytes for the remote held by the modem before it stops taking more from the program.
constexpr std::size_t outgoingLimit = 64 * 1024;
TelnetPolicy modemPolicy();
// A call to a remote serial port: the modem's options and COM-PORT-OPTION on our side.
TelnetPolicy comPortPolicy();

struct Connection {
  UniqueFd socket;
  bool telnet = true;
  TelnetCodec codec{modemPolicy()};
  std::string out;  // for the remote, escaped already
  // A remote serial port (RFC 2217): its format is sent once the server takes the option.
  bool comPort = false;
  bool formatSent = false;
  RemotePortState port;
};

// What the program asks of the line's control besides data, in order with the data.
enum class LineControl : std::uint8_t { BreakOn, BreakOff, DtrOn, DtrOff, RtsOn, RtsOff, Format };

// The modem itself, run by the device's thread alone.
class ModemEngine {
 public:
  ModemEngine(const NetworkModemOptions& options, const LineFormat& format, ReceiveQueue& queue,
              bool& echo, std::atomic<bool>& carrier, std::atomic<bool>& comPortCall,
              std::atomic<bool>& watchLines)
      : options_(options),
        format_(format),
        mask_(maskOf(format)),
        queue_(queue),
        echo_(echo),
        carrier_(carrier),
        comPortCall_(comPortCall),
        watchLines_(watchLines),
        guard_(options.guardSeconds) {}

  void input(std::string_view bytes, double now);
  void sendBreak();
  // The break's end, DTR, RTS and a new format: for a remote serial port its commands;
  // nothing on any other call (a new format still sets the data bits of the line).
  void control(LineControl what, const LineFormat& format);
  bool acceptsInput() const { return !connection_ || connection_->out.size() < outgoingLimit; }
  bool outgoingPending() const {
    return (connection_ && !connection_->out.empty()) ||
           (mode_ == Mode::Online && guard_.holding());
  }
  // What the modem holds for the remote and what its socket has not sent yet, as measured
  // at the last `measureOutput` (the few pluses a guard may hold aside).
  std::size_t outgoingBytes() const { return connection_ ? connection_->out.size() + unsent_ : 0; }
  void measureOutput();
  // Someone waits for the outgoing bytes to go down to `level` (nullopt: nobody).
  void watchOutput(std::optional<std::size_t> level);
  // Adds what the engine waits on to `fds`; returns the poll time-out in milliseconds.
  int prepare(std::vector<pollfd>& fds, double now) const;
  void service(const std::vector<pollfd>& fds, double now);
  NetworkCallHealth health() const;
  // The terminal type telnet gives; empty: none. Told to a call under way at once.
  void setTerminal(std::string_view type);

 private:
  enum class Mode { Command, Dialing, Online };

  void result(std::string_view text);
  void commandByte(char byte, double now);
  void executeLine(const CommandLineEditor::Finished& line, double now);
  bool run(const ModemCommand& command, double now);
  void startDial(const ModemCommand& command, double now);
  void checkDial(double now);
  void endDial(std::string_view text);
  void goOnline(double now);
  void hangUp();
  void remoteGone();
  void toRemote(std::string_view plain);
  void flush();
  void receive();
  void timers(double now);
  void takeComPortReplies();
  static std::uint8_t maskOf(const LineFormat& format) {
    return static_cast<std::uint8_t>((1u << format.dataBits) - 1);
  }

  const NetworkModemOptions& options_;
  LineFormat format_;
  std::uint8_t mask_;  // the line's data bits
  ReceiveQueue& queue_;
  bool& echo_;  // kept by the device: a modem's settings outlive a hang-up
  std::atomic<bool>& carrier_;
  std::atomic<bool>& comPortCall_;  // a remote serial port's call is up
  std::atomic<bool>& watchLines_;   // the program wants the port's modem lines told
  Mode mode_ = Mode::Command;
  CommandLineEditor editor_;
  EscapeGuard guard_;
  std::unique_ptr<Dialer> dialer_;
  bool dialTelnet_ = true;
  bool dialComPort_ = false;
  std::string dialTarget_;  // host:port of the dial under way
  std::string terminal_;    // the terminal type telnet gives; empty: none
  double dialDeadline_ = 0;
  std::optional<Connection> connection_;
  std::size_t unsent_ = 0;  // in the socket, not yet sent: the remote's window is shut
  std::optional<std::size_t> watched_;
  bool lowWater_ = false;  // the socket's low-water mark for unsent bytes is set
};

}  // namespace telvaro

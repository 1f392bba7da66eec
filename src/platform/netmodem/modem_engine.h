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

struct Connection {
  UniqueFd socket;
  bool telnet = true;
  TelnetCodec codec{modemPolicy()};
  std::string out;  // for the remote, escaped already
};

// The modem itself, run by the device's thread alone.
class ModemEngine {
 public:
  ModemEngine(const NetworkModemOptions& options, int dataBits, ReceiveQueue& queue, bool& echo,
              std::atomic<bool>& carrier)
      : options_(options),
        mask_(static_cast<std::uint8_t>((1u << dataBits) - 1)),
        queue_(queue),
        echo_(echo),
        carrier_(carrier),
        guard_(options.guardSeconds) {}

  void input(std::string_view bytes, double now);
  void sendBreak();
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

  const NetworkModemOptions& options_;
  std::uint8_t mask_;  // the line's data bits
  ReceiveQueue& queue_;
  bool& echo_;  // kept by the device: a modem's settings outlive a hang-up
  std::atomic<bool>& carrier_;
  Mode mode_ = Mode::Command;
  CommandLineEditor editor_;
  EscapeGuard guard_;
  std::unique_ptr<Dialer> dialer_;
  bool dialTelnet_ = true;
  std::string dialTarget_;  // host:port of the dial under way
  std::string terminal_;    // the terminal type telnet gives; empty: none
  double dialDeadline_ = 0;
  std::optional<Connection> connection_;
  std::size_t unsent_ = 0;  // in the socket, not yet sent: the remote's window is shut
  std::optional<std::size_t> watched_;
  bool lowWater_ = false;  // the socket's low-water mark for unsent bytes is set
};

}  // namespace telvaro

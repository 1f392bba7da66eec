// The platform boundary: the few devices the program reaches through interfaces so that
// tests can put fakes in their place. Everything here speaks in the reference machine's
// terms (PC key values, 18.2 Hz ticks, the 8192-byte receive queue); the Linux adapters
// under this folder translate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/receive_queue.h"

namespace telvaro {

class Screen;

// A key value: empty (no key), one character, or two characters (0 and an extended code).
using KeyValue = std::string;

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Returns at once: the next key value, or empty when none is waiting.
  virtual KeyValue poll() = 0;
  // Milliseconds until a key completes with no more input (a lone Esc becomes the Escape
  // key); -1 when none is pending. A wait must not outlast it.
  virtual int dueMillis() { return -1; }
  // The signal that asked the program to end (SIGTERM, SIGHUP, SIGINT, or the host
  // terminal going away), 0 while none did. The program closes its files before it goes.
  virtual int endingSignal() { return 0; }
};

class Display {
 public:
  virtual ~Display() = default;
  // Shows the model in the host terminal. Cheap when nothing changed since the last call.
  virtual void present(const Screen& screen) = 0;
};

class Tone {
 public:
  virtual ~Tone() = default;
  // Starts a tone; the caller waits its length on the clock if it must.
  virtual void sound(int hertz, double ticks) = 0;
};

// Ticks of the reference machine's timer: 18.2 per second.
inline constexpr double ticksPerSecond = 18.2;

// What a wait may watch to learn that a serial device's output went down: a descriptor and
// the poll events that say so. No descriptor: the device gives no sign.
struct OutputWatch {
  int fd = -1;
  short events = 0;
};

struct LocalTimeMillis {
  std::tm time{};
  int millis = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Ticks since the program started, with fractions.
  virtual double ticks() = 0;
  // Waits `ticks` without looking at the keyboard or the line.
  virtual void pause(double ticks) = 0;
  // The program's one wait: until a key may be waiting, bytes or an error reached `line`
  // or it has room for output its device holds (null: the line is not looked at),
  // `output` says the line's output went down, or
  // `maxMillis` have passed (-1: no limit). A line read by the wait itself (a tty) is read
  // into its queue here; one that went away is looked for here too, and may shorten the
  // wait while a look is due. A spurious early return is allowed; the caller polls again.
  virtual void idle(ReceiveQueue* line, int maxMillis, OutputWatch output = {}) = 0;
  // The local time of day and date.
  virtual std::tm localTime() = 0;
  // The same with the milliseconds of its second (0 to 999), for time stamps.
  virtual LocalTimeMillis localTimeMillis() { return {localTime(), 0}; }
};

// The speeds an open string may name: the reference machine's, then the higher ones of
// today's adapters, and above them any whole number up to `highestLineSpeed` (a board's
// 250000 or 1000000; a device that cannot run one refuses it when the line is opened).
// Between the table's rates only the table's: the reference machine refused the rest.
inline constexpr std::array<int, 15> lineSpeeds = {
    75, 110, 150, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
inline constexpr int highestLineSpeed = 4000000;
inline bool validLineSpeed(int baud) {
  for (int speed : lineSpeeds)
    if (speed == baud) return true;
  return baud > lineSpeeds.back() && baud <= highestLineSpeed;
}

// The data format a serial device is put in when it is opened.
struct LineFormat {
  int baud = 300;
  char parity = 'E';         // N, E, O, M, S
  int dataBits = 7;          // 4 to 8
  int stopBits = 1;          // 1 or 2
  bool raiseRts = true;      // false with the "RS" option
  bool checkParity = false;  // "PE": bad parity is a line error
  bool operator==(const LineFormat&) const = default;
};

struct ModemSignals {
  bool clearToSend = false;
  bool dataSetReady = false;
  bool carrierDetect = false;
};

// The error counts of a tty's driver since the line was opened.
struct LineErrorCounts {
  long overrun = 0;  // the UART's and the driver's buffer overruns together
  long framing = 0;
  long parity = 0;
  long breaks = 0;
};

// The modem-status lines as a device last saw them.
struct ModemLineState {
  bool clearToSend = false, dataSetReady = false, carrierDetect = false, ringIndicator = false;
  bool operator==(const ModemLineState&) const = default;
};

// The serial port at the far end of a call to an RFC 2217 server, as the server told it.
struct RemotePortHealth {
  bool taken = false;                   // the server took the port option and the format
  std::optional<ModemLineState> lines;  // none before the server told them
  LineErrorCounts errors;               // line errors and breaks the server notified
};

// A call of the built-in network modem as it stands.
struct NetworkCallHealth {
  std::string mode;    // "command mode", "dialing", "on line", "call held"
  std::string remote;  // the address and port dialed or connected; empty: none
  bool telnet = true;
  std::string ourOptions, hostOptions;  // telnet options in force on each side
  std::optional<RemotePortHealth> port;  // a call to a remote serial port only
};

// What a device tells of its line for the line-health box, since the line was opened.
struct DeviceHealth {
  std::string device;                     // the host device; empty: a device that cannot say
  std::string state;                      // empty when the line is simply open
  std::uint64_t bytesSent = 0;            // bytes the device took from the program
  std::optional<LineErrorCounts> errors;  // none where the driver keeps no counts
  std::optional<ModemLineState> lines;    // none where the device has no modem lines
  std::optional<NetworkCallHealth> call;  // the network modem only
};

// One serial device: a host tty, the built-in network modem, or a test fake. Received
// bytes go into the queue handed to `open` until `close`: read by the program's one wait
// (a tty attaches itself to the queue as its feeder) or pushed from a thread of the
// device's own. Failures are thrown as `Failure` with the program's codes.
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  // Sets the format, empties nothing (the caller clears the queue), raises DTR and, unless
  // told otherwise, RTS, and starts receiving into `queue`. Refused settings: failure 64.
  virtual void open(const LineFormat& format, ReceiveQueue& queue) = 0;
  // Waits until what was written has gone out, drops DTR and RTS, stops receiving.
  virtual void close() = 0;
  // Hands the bytes to the device in order and never waits: what the device cannot pass
  // on at once it holds (counted in `pendingOutput`) and passes on as its line makes room,
  // from the program's wait (a tty, through the queue's `roomFd`) or from a thread of its
  // own. A device that is away (hung up, unplugged) fails with 24. Whether a line that
  // takes nothing is stuck is for the caller to judge, from `pendingOutput` and the speed.
  virtual void write(std::string_view bytes) = 0;
  virtual ModemSignals signals() = 0;
  // Holds the line in the break state while `on`.
  virtual void setBreak(bool on) = 0;
  // Sets or clears DTR or RTS of the open line (a board's reset and boot pins often hang
  // on them), in order with what was written; a device without them ignores it.
  enum class ControlLine : std::uint8_t { Dtr, Rts };
  virtual void setControlLine(ControlLine /*line*/, bool /*on*/) {}
  // True when the open line takes a new format as it stands, without a close and an open
  // (a call to a remote serial port, which a close would hang up); `reformat` then puts
  // it in force, in order with what was written.
  virtual bool reformatsInPlace() { return false; }
  // While on, the device tells its queue of changes of its modem-status lines
  // (`noteModemLines`), as far as it learns of them; off after each open.
  virtual void watchModemLines(bool /*on*/) {}
  virtual void reformat(const LineFormat& /*format*/) {}
  // True when every written byte has left the transmitter.
  virtual bool transmitterIdle() = 0;
  // Bytes handed to `write` that have not left yet: what the device and its driver still
  // hold. 0 where the device cannot tell (a pty hands them to its far end at once, as far
  // as its room goes).
  virtual std::size_t pendingOutput() { return 0; }
  // What a wait may watch while the pending output is above `level` bytes, to learn that
  // it went down; none where the device gives no sign and only the line's speed tells.
  virtual OutputWatch watchOutput(std::size_t /*level*/) { return {}; }
  // Asked on demand, never on the way of the data.
  virtual DeviceHealth health() { return {}; }
  // The terminal the program emulates ("ANSI"), for a device that tells its remote (the
  // network modem, over telnet); empty: a plain terminal, which tells nothing. Kept
  // across opens.
  virtual void announceTerminal(std::string_view /*type*/) {}
};

// Finds the device behind a serial name ("COM1:", "COM2:"); failure 68 when there is none.
class SerialPorts {
 public:
  virtual ~SerialPorts() = default;
  virtual std::unique_ptr<SerialDevice> device(std::string_view name) = 0;
};

// An open printer. A carriage return is followed by a line feed, and a line end is added
// after every `width` characters (0 or 255: none). Failures 24, 25, 27.
class Printer {
 public:
  virtual ~Printer() = default;
  virtual void write(std::string_view bytes) = 0;
  virtual void close() = 0;
};

class Printers {
 public:
  virtual ~Printers() = default;
  // Sets the line width used when `name` is next opened; unknown names fail.
  virtual void setWidth(std::string_view name, int width) = 0;
  // Opens the printer named ("LPT1:", "PRN:", ...); failure 24 when it cannot be reached.
  virtual std::unique_ptr<Printer> open(std::string_view name) = 0;
};

class Disk;

// The devices of one run.
struct Platform {
  Keyboard& keyboard;
  Display& display;
  Tone& tone;
  Clock& clock;
  SerialPorts& serialPorts;
  Printers& printers;
  Disk& disk;
};

}  // namespace telvaro

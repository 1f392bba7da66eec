// The serial device on a host tty (a USB adapter, a built-in port, a pty).
//
//   open     takes the port's locks (port_lock.h: the lock file, then a flock on the
//            opened tty; a port another process holds is failure 68, its notice naming
//            the holder), keeps the tty's settings to put back at close, puts it in raw
//            mode with the line format (4 data bits travel as 5: the host has no 4-bit
//            words), ignores carrier (CLOCAL) and does no flow control of its own:
//            XON/XOFF is the program's business. DTR and RTS go up (RTS not with "RS"). A
//            format the driver refuses or does not take as given is failure 64; a tty
//            that cannot be opened at all is 68.
//   close    waits for the output to drain (giving up after 2 s without progress), drops
//            DTR and RTS, stops receiving, restores the tty's own settings and releases
//            the locks.
//   write    never waits: the tty takes what it has room for, the rest stays with the
//            device and is handed on, in order, as the tty makes room (the program's one
//            wait watches the tty for room while any is left: the queue's `roomFd`). A tty
//            that is away is 24. Whether a line that takes nothing is stuck is judged above
//            the device, from `pendingOutput` and the line's speed.
//   signals  CTS, DSR and CD; a tty without modem lines (a pty) reports them all up.
//   pendingOutput  what the tty has not taken yet and what the driver still holds of what
//            was written (a UART's FIFO and a USB adapter's own buffer are beyond its
//            count, as a pty's far end is).
//
// The tty is the queue's feeder: the program's one wait watches it and reads what arrived
// into the queue, in large blocks, never more than fits (the tty holds the rest and with
// it the sender). With parity checking ("PE") the tty marks bad characters in the input;
// they are dropped and reported as line errors. Framing and overrun errors the driver
// counts are line errors too, looked at whenever bytes are read.
//
// A tty that hangs up (unplugged, the far end of a pty closed) is away: one line error and
// the queue's "gone", its descriptor and locks let go at once (so the kernel frees the
// device and a replugged adapter gets its old name back, and a name given to another
// device meanwhile is free for other programs). The wait then watches
// the binding's route (tty_watch.h) instead of the tty; when the route leads to a tty
// again, it is opened with the same format and locked, and the queue says "back". A pty
// is only taken back through a link made anew: its old name is soon another program's
// pty. A node that is there but cannot be opened yet is tried again once a second;
// otherwise waiting costs nothing.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace telvaro {

struct TtyOptions {
  // The name the tty was reached by (a dosdevices link, a path given for the run), looked
  // up again when the tty went away; empty: the tty's own path.
  std::filesystem::path binding;
  std::string portName;                 // "COM1:", for the notices
  std::filesystem::path lockDirectory;  // for the lock file; empty: the flock alone
  // How long the drain at close waits for a tty that takes nothing.
  std::chrono::milliseconds stallLimit = std::chrono::seconds(2);
};

class TtySerialDevice : public SerialDevice {
 public:
  explicit TtySerialDevice(std::filesystem::path path, TtyOptions options = {});
  ~TtySerialDevice() override;
  TtySerialDevice(const TtySerialDevice&) = delete;
  TtySerialDevice& operator=(const TtySerialDevice&) = delete;

  void open(const LineFormat& format, ReceiveQueue& queue) override;
  void close() override;
  void write(std::string_view bytes) override;
  ModemSignals signals() override;
  void setBreak(bool on) override;
  void setControlLine(ControlLine line, bool on) override;
  // Looks at the lines every 100 ms while on (a pty has none and tells nothing).
  void watchModemLines(bool on) override;
  bool transmitterIdle() override;
  // What the tty has not taken yet and what its driver holds (TIOCOUTQ); a pty's driver
  // holds nothing, its far end has it at once.
  std::size_t pendingOutput() override;
  // The tty turning writable, while the driver holds enough to say so.
  OutputWatch watchOutput(std::size_t level) override;
  // The tty's path, bytes written, and the driver's error counts where it keeps them.
  DeviceHealth health() override;

  // The tty as first found; `openPath` is the one open now.
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path openPath() const;
  // True while the line is open and not away.
  bool receiving() const;
  // True while the line is open but its tty has gone away.
  bool away() const;

 private:
  struct Line;
  // True when the output queue was seen empty; false when the tty stopped taking it.
  bool drainOutput();
  std::filesystem::path path_;
  TtyOptions options_;
  std::unique_ptr<Line> line_;
};

// Undoes the tty's marking of input in parity-marking mode: FF FF stands for a data byte
// FF; FF 00 x for a character x received with a parity or framing error (FF 00 00 also
// for a received break). Marks may be split across reads; the state carries over.
class ParityMarkDecoder {
 public:
  // Appends the data bytes of `input` to `out`; true when a marked error was among them.
  bool decode(std::string_view input, std::string& out);

 private:
  enum class State { Data, Mark, MarkZero };
  State state_ = State::Data;
};

}  // namespace telvaro

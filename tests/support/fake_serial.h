// An in-memory serial device for scenario tests. The test owns the FakeSerialDevice and
// plays the remote: it sets the modem lines, delivers bytes into the queue the program
// opened, flags line errors, and reads back every write with the clock tick at which it
// happened. FakeSerialPorts hands the program a non-owning handle to that one device, so
// opens and closes by the program never destroy what the test inspects.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace telvaro {

class FakeSerialDevice : public SerialDevice, private ReceiveFeeder {
 public:
  struct Write {
    double tick;
    std::string bytes;
  };
  struct BreakChange {
    double tick;
    bool on;
  };
  struct ControlChange {
    double tick;
    ControlLine line;
    bool on;
  };

  explicit FakeSerialDevice(Clock& clock) : clock_(clock) { reportedHealth.device = "fake line"; }

  // --- the remote's side ---
  void setSignals(ModemSignals signals) { signals_ = signals; }
  // Into the queue of the open line; bytes delivered while closed are lost, as on a wire.
  void deliver(std::string_view bytes);
  // From the next open on, delivered bytes wait in the device until the program reads it
  // (its wait, or receiveArrived), as a host tty's do; otherwise they go straight into the
  // queue, as the network modem's thread pushes them.
  void holdUntilRead(bool hold) { holdUntilRead_ = hold; }
  void flagLineError();
  // The device goes away as an unplugged adapter does (one line error; writes time out)
  // and comes back, reopened by itself as the tty adapter does.
  void goAway();
  void comeBack();
  bool away() const { return away_; }
  // The next opens fail with this code (0: they succeed again), and the notice (a port
  // that another process holds names it).
  void failOpenWith(int failureCode, std::string notice = {}) {
    openFailure_ = failureCode;
    openNotice_ = std::move(notice);
  }
  // Opens in a format `refused` says no to fail with 64, as a driver refuses a format.
  void refuseFormats(std::function<bool(const LineFormat&)> refused) {
    refused_ = std::move(refused);
  }
  // Writes fail with this code (0: they succeed again).
  void failWritesWith(int failureCode) { writeFailure_ = failureCode; }
  // The transmitter reports busy until the clock reaches this tick.
  void setBusyUntil(double tick) { busyUntil_ = tick; }
  // From now on the transmitter sends what is written one character time after another at
  // the speed of the open line (start, data, parity and stop bits), as a UART does; what
  // has not gone yet is pending output, and the transmitter is busy while any is.
  // Otherwise every write has gone at once.
  void transmitAtLineSpeed() { lineSpeed_ = true; }
  // From this tick on nothing more leaves: a line that stopped taking bytes.
  void stopTransmitterAt(double tick);
  // A far end beyond the device's count (a pty, a bridge, a remote's buffer): it takes up
  // to `holds` bytes from the device, which counts them as gone; it gives room back only
  // once `wakeAfter` bytes of it are free, as a pty wakes its writer; and its reader takes
  // a byte a character time after the one before at the speed of the open line, except in
  // the pauses [from, to). What it has no room for is the device's pending output.
  struct FarEnd {
    std::size_t holds = 20480;
    std::size_t wakeAfter = 512;
    std::vector<std::pair<double, double>> pauses;
  };
  // From now on writes go to that far end; the departures are the reader's reads.
  void readAtFarEnd(FarEnd farEnd);
  // The tick at which each byte written at line speed leaves (infinity: never), in order
  // since the last clearWrites.
  std::vector<double> departures() const {
    return {departures_.begin() + static_cast<std::ptrdiff_t>(departuresFrom_), departures_.end()};
  }
  // Bytes written at line speed that have left by `tick`.
  std::size_t sentBy(double tick) const;
  // How often the program asked for the pending output.
  int outputLooks() const { return outputLooks_; }
  // What health() reports, its bytesSent aside: those are counted from the writes.
  DeviceHealth reportedHealth;
  // Called after every write, e.g. for a scripted modem that answers.
  std::function<void(std::string_view)> onWrite;

  // --- what the program did ---
  const std::vector<Write>& writes() const { return writes_; }
  // Every byte written so far, in order.
  std::string written() const;
  // The departures too start afresh; bytes still on their way stay pending.
  void clearWrites() {
    writes_.clear();
    departuresFrom_ = departures_.size();
  }
  const std::vector<BreakChange>& breaks() const { return breaks_; }
  const std::vector<ControlChange>& controls() const { return controls_; }
  // A device that takes a new format as it stands (a call to a remote serial port):
  // `reformat` records it as the format in force, without a close and an open.
  bool formatsInPlace = false;
  // The modem lines changed as the remote's side sees them: told to the queue while the
  // program watches them, as a device that watches does.
  void changeLines(std::uint8_t lines) {
    if (watching_ && queue_) queue_->noteModemLines(lines);
  }
  bool watching() const { return watching_; }
  int reformats() const { return reformats_; }
  bool breakOn() const { return breakOn_; }
  bool isOpen() const { return queue_ != nullptr; }
  int opens() const { return opens_; }
  int closes() const { return closes_; }
  const LineFormat& lastFormat() const { return lastFormat_; }

  // --- SerialDevice ---
  void open(const LineFormat& format, ReceiveQueue& queue) override;
  void close() override;
  void write(std::string_view bytes) override;
  ModemSignals signals() override { return signals_; }
  void setBreak(bool on) override;
  void setControlLine(ControlLine line, bool on) override {
    controls_.push_back({clock_.ticks(), line, on});
  }
  bool reformatsInPlace() override { return formatsInPlace && isOpen(); }
  void watchModemLines(bool on) override { watching_ = on; }
  void reformat(const LineFormat& format) override {
    ++reformats_;
    lastFormat_ = format;
  }
  bool transmitterIdle() override;
  std::size_t pendingOutput() override;
  DeviceHealth health() override;

 private:
  // ReceiveFeeder, while holding until read.
  int feedFd() const override { return -1; }
  void feed(ReceiveQueue& queue) override;
  std::size_t pendingAt(double tick) const;
  // The far end's reader up to `tick`, moving what the device holds as room comes.
  void readFarEnd(double tick);
  void passToFarEnd(double tick);

  Clock& clock_;
  ModemSignals signals_{true, true, true};
  bool holdUntilRead_ = false;
  std::string held_;
  ReceiveQueue* queue_ = nullptr;
  int openFailure_ = 0;
  std::string openNotice_;
  std::function<bool(const LineFormat&)> refused_;
  int writeFailure_ = 0;
  bool away_ = false;
  double busyUntil_ = 0;
  bool lineSpeed_ = false;
  double stopAt_ = std::numeric_limits<double>::infinity();
  double characterTicks_ = 0;  // of the open line
  std::vector<double> departures_;
  std::size_t departuresFrom_ = 0;
  double lastDeparture_ = 0;  // of the last byte written: the transmitter is busy until then
  int outputLooks_ = 0;
  std::optional<FarEnd> farEnd_;
  std::size_t deviceHolds_ = 0;                   // written, not yet passed to the far end
  std::deque<std::pair<double, std::size_t>> farHeld_;  // (tick passed on, bytes) in order
  std::size_t farRoom_ = 0;   // what the far end takes now
  std::size_t farFreed_ = 0;  // read since its room last grew
  double readerFree_ = 0;  // when the reader has taken its last byte
  std::vector<Write> writes_;
  std::vector<BreakChange> breaks_;
  std::vector<ControlChange> controls_;
  int reformats_ = 0;
  bool watching_ = false;
  bool breakOn_ = false;
  int opens_ = 0;
  int closes_ = 0;
  std::uint64_t sentSinceOpen_ = 0;
  LineFormat lastFormat_;
};

class FakeSerialPorts : public SerialPorts {
 public:
  explicit FakeSerialPorts(FakeSerialDevice& device) : device_(device) {}

  // false: every name is failure 68, as on a machine without a serial port.
  void setAvailable(bool available) { available_ = available; }
  // The names the program asked for, in order.
  const std::vector<std::string>& requested() const { return requested_; }

  std::unique_ptr<SerialDevice> device(std::string_view name) override;

 private:
  FakeSerialDevice& device_;
  bool available_ = true;
  std::vector<std::string> requested_;
};

}  // namespace telvaro

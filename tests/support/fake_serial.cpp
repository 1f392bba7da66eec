/*
 * Simulates a serial line on the test's clock without a thread of its own: the modelled
 * transmission advances only when a call looks at the clock. Incoming bytes go to the queue given
 * at open, either at once or through a held buffer that feed empties. Outgoing bytes are logged
 * and, when line speed or a far end is modelled, become departure ticks kept in ascending order,
 * which the pending and sent counts search. The program holds only forwarding handles, so the log
 * and counters outlive them.
 */
#include "support/fake_serial.h"

#include <algorithm>

#include "platform/failure.h"

namespace telvaro {

namespace {

// Forwards to the test's device without owning it.
class DeviceHandle : public SerialDevice {
 public:
  explicit DeviceHandle(SerialDevice& device) : device_(device) {}
  void open(const LineFormat& format, ReceiveQueue& queue) override { device_.open(format, queue); }
  void close() override { device_.close(); }
  void write(std::string_view bytes) override { device_.write(bytes); }
  ModemSignals signals() override { return device_.signals(); }
  void setBreak(bool on) override { device_.setBreak(on); }
  void setControlLine(ControlLine line, bool on) override { device_.setControlLine(line, on); }
  bool reformatsInPlace() override { return device_.reformatsInPlace(); }
  void reformat(const LineFormat& format) override { device_.reformat(format); }
  void watchModemLines(bool on) override { device_.watchModemLines(on); }
  bool transmitterIdle() override { return device_.transmitterIdle(); }
  std::size_t pendingOutput() override { return device_.pendingOutput(); }
  OutputWatch watchOutput(std::size_t level) override { return device_.watchOutput(level); }
  DeviceHealth health() override { return device_.health(); }

 private:
  SerialDevice& device_;
};

}  // namespace

void FakeSerialDevice::deliver(std::string_view bytes) {
  if (!queue_) return;
  if (holdUntilRead_)
    held_ += bytes;
  else
    queue_->push(bytes);
}

void FakeSerialDevice::feed(ReceiveQueue& queue) {
  // Takes no more than the queue has room for; the remainder stays held, in order, for the next
  // feed.
  const std::size_t n = std::min(held_.size(), queue.freeSpace());
  queue.feed(std::string_view(held_).substr(0, n));
  held_.erase(0, n);
}

void FakeSerialDevice::flagLineError() {
  if (queue_) queue_->flagLineError();
}

void FakeSerialDevice::goAway() {
  if (!queue_ || away_) return;
  away_ = true;
  queue_->flagLineError();
  queue_->flagGone();
}

void FakeSerialDevice::comeBack() {
  if (!queue_ || !away_) return;
  away_ = false;
  queue_->flagBack();
}

std::string FakeSerialDevice::written() const {
  std::string all;
  for (const Write& w : writes_) all += w.bytes;
  return all;
}

void FakeSerialDevice::open(const LineFormat& format, ReceiveQueue& queue) {
  // Both refusals throw before any state changes, so a failed open is not counted and leaves the
  // last format as it was.
  if (openFailure_ != 0) {
    Failure failure(openFailure_, "fake serial open");
    failure.notice = openNotice_;
    throw failure;
  }
  if (refused_ && refused_(format)) fail(code::badFileName, "fake serial open: format refused");
  ++opens_;
  lastFormat_ = format;
  // With 8 data bits, parity 'N' and 1 stop bit this is 1 + 8 + 0 + 1 = 10 bits, so at 9600 baud a
  // character takes 10/9600 of a second's ticks.
  const int bits = 1 + format.dataBits + (format.parity == 'N' ? 0 : 1) + format.stopBits;
  characterTicks_ = bits * ticksPerSecond / format.baud;
  queue_ = &queue;
  sentSinceOpen_ = 0;
  held_.clear();
  queue.attach(holdUntilRead_ ? static_cast<ReceiveFeeder*>(this) : nullptr);
}

void FakeSerialDevice::close() {
  ++closes_;
  if (queue_) queue_->attach(nullptr);
  away_ = false;
  queue_ = nullptr;
  held_.clear();
  breakOn_ = false;
}

void FakeSerialDevice::write(std::string_view bytes) {
  if (writeFailure_ != 0) fail(writeFailure_, "fake serial write");
  if (away_) fail(code::deviceTimeout, "fake serial write: away");
  writes_.push_back({clock_.ticks(), std::string(bytes)});
  if (farEnd_) {
    // The reader catches up first, so room it freed earlier goes to bytes already waiting, at the
    // tick it came free; the new bytes get what is left.
    readFarEnd(clock_.ticks());
    deviceHolds_ += bytes.size();
    passToFarEnd(clock_.ticks());
  } else if (lineSpeed_) {
    // Each byte leaves a character time after the one before it, or after the write when
    // the transmitter was idle.
    double& last = lastDeparture_;
    last = std::max(last, clock_.ticks());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      last += characterTicks_;
      // Infinity sticks: neither the max nor the addition brings it down, so all later bytes stay
      // pending too.
      if (last >= stopAt_) last = std::numeric_limits<double>::infinity();
      departures_.push_back(last);
    }
  }
  sentSinceOpen_ += bytes.size();
  if (onWrite) onWrite(bytes);
}

std::size_t FakeSerialDevice::pendingAt(double tick) const {
  // A byte that leaves exactly at `tick` counts as gone.
  const auto left = std::upper_bound(departures_.begin(), departures_.end(), tick);
  return static_cast<std::size_t>(departures_.end() - left);
}

void FakeSerialDevice::stopTransmitterAt(double tick) {
  stopAt_ = tick;
  for (double& at : departures_)
    if (at >= tick) at = std::numeric_limits<double>::infinity();
  if (lastDeparture_ >= tick) lastDeparture_ = std::numeric_limits<double>::infinity();
}

void FakeSerialDevice::readAtFarEnd(FarEnd farEnd) {
  farEnd_ = std::move(farEnd);
  farRoom_ = farEnd_->holds;
  readerFree_ = clock_.ticks();
}

void FakeSerialDevice::passToFarEnd(double tick) {
  const std::size_t n = std::min(farRoom_, deviceHolds_);
  if (n == 0) return;
  deviceHolds_ -= n;
  farRoom_ -= n;
  farHeld_.emplace_back(tick, n);
}

void FakeSerialDevice::readFarEnd(double tick) {
  while (!farHeld_.empty()) {
    double start = std::max(readerFree_, farHeld_.front().first);
    // One pass in list order, so adjoining pauses must be listed by time: with [10, 20) and [20,
    // 30), a start of 15 moves to 20 and then to 30.
    for (const auto& [from, to] : farEnd_->pauses)
      if (start >= from && start < to) start = to;
    const double done = start + characterTicks_;
    // Nothing has changed for this byte yet, so a later call works it out afresh.
    if (done > tick) return;
    readerFree_ = done;
    departures_.push_back(done);
    if (--farHeld_.front().second == 0) farHeld_.pop_front();
    // Room comes back in whole steps.
    if (++farFreed_ == farEnd_->wakeAfter) {
      // With `holds` 20480 and `wakeAfter` 512, a write of 21000 leaves 520 in the device; 512
      // reads later 512 of them move on, stamped with that read's tick, and 8 wait for the next
      // step.
      farFreed_ = 0;
      farRoom_ += farEnd_->wakeAfter;
      passToFarEnd(done);
    }
  }
}

std::size_t FakeSerialDevice::sentBy(double tick) const {
  // Pending bytes may predate the last clearWrites, hence the min: with 10 departures, 6 of them
  // cleared and 5 pending, it gives 4 - 4 = 0 where 4 - 5 would wrap around.
  return departures_.size() - departuresFrom_ -
         std::min(pendingAt(tick), departures_.size() - departuresFrom_);
}

bool FakeSerialDevice::transmitterIdle() {
  if (farEnd_) readFarEnd(clock_.ticks());
  return clock_.ticks() >= busyUntil_ && pendingAt(clock_.ticks()) == 0 && deviceHolds_ == 0;
}

std::size_t FakeSerialDevice::pendingOutput() {
  ++outputLooks_;
  if (farEnd_) readFarEnd(clock_.ticks());
  if (away_) return 0;
  return farEnd_ ? deviceHolds_ : pendingAt(clock_.ticks());
}

DeviceHealth FakeSerialDevice::health() {
  DeviceHealth h = reportedHealth;
  h.bytesSent = sentSinceOpen_;
  return h;
}

void FakeSerialDevice::setBreak(bool on) {
  breakOn_ = on;
  breaks_.push_back({clock_.ticks(), on});
}

std::unique_ptr<SerialDevice> FakeSerialPorts::device(std::string_view name) {
  requested_.emplace_back(name);
  if (!available_) fail(code::deviceUnavailable, "no serial port " + std::string(name));
  return std::make_unique<DeviceHandle>(device_);
}

}  // namespace telvaro

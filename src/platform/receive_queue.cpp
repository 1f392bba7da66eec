#include "platform/receive_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace telvaro {

ReceiveQueue::ReceiveQueue() : wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ReceiveQueue::~ReceiveQueue() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool ReceiveQueue::store(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  const bool wasEmpty = count_ == 0;
  // With 8190 bytes held and 5 arriving, n is 2 and the other 3 count as lost.
  const std::size_t n = std::min(capacity - count_, bytes.size());
  // At most two spans: up to the end of the ring, then from its start.
  const std::size_t tail = (head_ + count_) % capacity;
  // With head_ 8000 and 100 held, tail is 8100: of 200 new bytes 92 go to the end of the ring and
  // 108 to its start.
  const std::size_t first = std::min(n, capacity - tail);
  std::memcpy(ring_ + tail, bytes.data(), first);
  std::memcpy(ring_, bytes.data() + first, n - first);
  count_ += n;
  tally_.highestFill = std::max(tally_.highestFill, count_);
  if (n < bytes.size()) {
    overflow_ = true;
    ++tally_.overflows;
    tally_.bytesLost += bytes.size() - n;
  }
  // Counts stored bytes, not dropped ones. Atomic because arrived() reads it without the mutex;
  // relaxed because it orders no other data.
  arrived_.fetch_add(n, std::memory_order_relaxed);
  return wasEmpty;
}

// Set after the signal is written, so a drain that finds the flag clear leaves at most a
// signal that the next drain takes.
void ReceiveQueue::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(wakeFd_, &one, sizeof one);
  woken_ = true;
}

void ReceiveQueue::push(std::string_view bytes) {
  // An empty push into an empty queue would otherwise signal with nothing to read.
  if (bytes.empty()) return;
  // Only a queue that was empty can have a program asleep on it.
  if (store(bytes)) wake();
}

void ReceiveQueue::flagLineError() {
  {
    std::lock_guard lock(mutex_);
    lineError_ = true;
  }
  // Signals whatever the queue holds, since an error can come without bytes.
  wake();
}

void ReceiveQueue::flagGone() {
  std::lock_guard lock(mutex_);
  presence_.wentAway = true;
  // A return noted before this loss is out of date. flagBack leaves wentAway set, so both true
  // means gone and back again.
  presence_.cameBack = false;
}

void ReceiveQueue::flagBack() {
  std::lock_guard lock(mutex_);
  presence_.cameBack = true;
}

bool ReceiveQueue::presenceChanged() const {
  std::lock_guard lock(mutex_);
  return presence_.wentAway || presence_.cameBack;
}

PresenceChange ReceiveQueue::presence() const {
  std::lock_guard lock(mutex_);
  return presence_;
}

PresenceChange ReceiveQueue::takePresenceChange() {
  std::lock_guard lock(mutex_);
  return std::exchange(presence_, PresenceChange{});
}

std::size_t ReceiveQueue::size() const {
  std::lock_guard lock(mutex_);
  return count_;
}

std::string ReceiveQueue::take(std::size_t n) {
  std::string out;
  {
    std::lock_guard lock(mutex_);
    n = std::min(n, count_);
    const std::size_t first = std::min(n, capacity - head_);
    out.assign(reinterpret_cast<const char*>(ring_ + head_), first);
    out.append(reinterpret_cast<const char*>(ring_), n - first);
    head_ = (head_ + n) % capacity;
    count_ -= n;
  }
  if (tap_ && !out.empty()) tap_->taken(out);
  return out;
}

bool ReceiveQueue::takeOverflow() {
  std::lock_guard lock(mutex_);
  return std::exchange(overflow_, false);
}

bool ReceiveQueue::takeLineError() {
  std::lock_guard lock(mutex_);
  return std::exchange(lineError_, false);
}

bool ReceiveQueue::errorWaiting() const {
  std::lock_guard lock(mutex_);
  return overflow_ || lineError_;
}

void ReceiveQueue::clear() {
  if (tap_) take(capacity);
  std::lock_guard lock(mutex_);
  head_ = count_ = 0;
  overflow_ = lineError_ = false;
  tally_ = {};
  presence_ = {};
  arrivedAtClear_ = arrived_.load(std::memory_order_relaxed);
}

QueueTally ReceiveQueue::tally() const {
  std::lock_guard lock(mutex_);
  QueueTally t = tally_;
  t.received = arrived_.load(std::memory_order_relaxed) - arrivedAtClear_;
  return t;
}

void ReceiveQueue::attach(ReceiveFeeder* feeder) {
  feeder_ = feeder;
}

void ReceiveQueue::fill() {
  // A full queue is not read into, but output the feeder holds still goes on.
  if (feeder_ && (freeSpace() > 0 || feeder_->roomFd() >= 0)) feeder_->feed(*this);
}

int ReceiveQueue::waitFd() const {
  if (!feeder_) return wakeFd_;
  // A full queue gives no descriptor: a readable one would end each wait at once while fill reads
  // nothing.
  return freeSpace() > 0 ? feeder_->feedFd() : -1;
}

int ReceiveQueue::dueMillis() const {
  return feeder_ ? feeder_->dueMillis() : -1;
}

void ReceiveQueue::drainWake() {
  if (!woken_.exchange(false)) return;  // nothing to read: spare the system call
  std::uint64_t value;
  // The first read resets the eventfd's counter; the next fails at once, as the descriptor is
  // non-blocking, and ends the loop.
  while (::read(wakeFd_, &value, sizeof value) > 0) {
  }
}

}  // namespace telvaro

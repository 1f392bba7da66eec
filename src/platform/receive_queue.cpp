#include "platform/receive_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace telvaro {

namespace {

void signal(int fd) {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(fd, &one, sizeof one);
}

void drain(int fd) {
  std::uint64_t value;
  while (::read(fd, &value, sizeof value) > 0) {
  }
}

}  // namespace

ReceiveQueue::ReceiveQueue()
    : wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      roomFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ReceiveQueue::~ReceiveQueue() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
  if (roomFd_ >= 0) ::close(roomFd_);
}

void ReceiveQueue::push(std::string_view bytes) {
  if (bytes.empty()) return;
  bool wasEmpty;
  {
    std::lock_guard lock(mutex_);
    wasEmpty = count_ == 0;
    std::size_t room = capacity - count_;
    std::size_t n = std::min(room, bytes.size());
    for (std::size_t i = 0; i < n; ++i)
      ring_[(head_ + count_ + i) % capacity] = static_cast<std::uint8_t>(bytes[i]);
    count_ += n;
    if (n < bytes.size()) overflow_ = true;
  }
  // Only a queue that was empty can have a program asleep on it.
  if (wasEmpty) signal(wakeFd_);
}

void ReceiveQueue::flagLineError() {
  {
    std::lock_guard lock(mutex_);
    lineError_ = true;
  }
  signal(wakeFd_);
}

std::size_t ReceiveQueue::size() const {
  std::lock_guard lock(mutex_);
  return count_;
}

std::string ReceiveQueue::take(std::size_t n) {
  std::string out;
  bool roomMade = false;
  {
    std::lock_guard lock(mutex_);
    n = std::min(n, count_);
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(ring_[(head_ + i) % capacity]);
    head_ = (head_ + n) % capacity;
    count_ -= n;
    roomMade = n > 0 && std::exchange(roomWanted_, false);
  }
  if (roomMade) signal(roomFd_);
  return out;
}

bool ReceiveQueue::waitingForRoom() {
  std::lock_guard lock(mutex_);
  roomWanted_ = count_ == capacity;
  return roomWanted_;
}

void ReceiveQueue::drainRoom() {
  drain(roomFd_);
}

bool ReceiveQueue::takeOverflow() {
  std::lock_guard lock(mutex_);
  return std::exchange(overflow_, false);
}

bool ReceiveQueue::takeLineError() {
  std::lock_guard lock(mutex_);
  return std::exchange(lineError_, false);
}

void ReceiveQueue::clear() {
  bool roomMade = false;
  {
    std::lock_guard lock(mutex_);
    head_ = count_ = 0;
    overflow_ = lineError_ = false;
    roomMade = std::exchange(roomWanted_, false);
  }
  if (roomMade) signal(roomFd_);
}

void ReceiveQueue::drainWake() {
  drain(wakeFd_);
}

}  // namespace telvaro

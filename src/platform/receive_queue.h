// The serial receive queue: 8192 bytes filled by a device's reader thread and emptied by
// the program's thread. Bytes that do not fit are dropped and remembered as an overflow;
// line errors (parity, framing, overrun, a device that went away) are remembered too.
// Both flags are reported once, at the next read. A wake-up fd becomes readable whenever
// bytes arrive, so an idle program can sleep on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace telvaro {

class ReceiveQueue {
 public:
  static constexpr std::size_t capacity = 8192;

  ReceiveQueue();
  ~ReceiveQueue();
  ReceiveQueue(const ReceiveQueue&) = delete;
  ReceiveQueue& operator=(const ReceiveQueue&) = delete;

  // Any thread. Keeps what fits; the rest sets the overflow flag.
  void push(std::string_view bytes);
  void flagLineError();

  std::size_t size() const;
  std::size_t freeSpace() const { return capacity - size(); }
  // Takes up to n bytes from the front.
  std::string take(std::size_t n);
  // Returns the flag and clears it.
  bool takeOverflow();
  bool takeLineError();
  // Empties the queue and clears both flags.
  void clear();

  // Readable after a push into an empty queue; reading it (drainWake) clears it.
  int wakeFd() const { return wakeFd_; }
  void drainWake();

  // For a device that can hold its line back instead of losing bytes: true when the queue
  // is full, and then roomFd becomes readable once the program has taken something.
  bool waitingForRoom();
  int roomFd() const { return roomFd_; }
  void drainRoom();

 private:
  mutable std::mutex mutex_;
  std::uint8_t ring_[capacity];
  std::size_t head_ = 0;  // index of the oldest byte
  std::size_t count_ = 0;
  bool overflow_ = false;
  bool lineError_ = false;
  bool roomWanted_ = false;
  int wakeFd_ = -1;
  int roomFd_ = -1;
};

}  // namespace telvaro

// The serial receive queue: 8192 bytes between a serial device and the program. Bytes that
// do not fit are dropped and remembered as an overflow; line errors (parity, framing,
// overrun, a device that went away) are remembered too. Both flags are reported once, at
// the next read. A device that went away (unplugged, hung up) and one that came back say
// so here as well, each once, for the program to show and act on.
//
// A device fills it in one of two ways:
// - a feeder (a host tty): the program's own wait watches the feeder's descriptor and,
//   when it is readable, has the feeder read what arrived, as much as fits (`fill`). No
//   thread, no wake-up of its own; a full queue is not read into, so the tty holds the
//   sender back.
// - from a thread of the device's own (the network modem), with `push`; the wake-up fd
//   becomes readable after a push into an empty queue, so an idle program can sleep on it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace telvaro {

class ReceiveQueue;

// A device read from the program's wait.
class ReceiveFeeder {
 public:
  virtual ~ReceiveFeeder() = default;
  // What to wait on for more bytes; -1 once nothing more can come (hung up).
  virtual int feedFd() const = 0;
  // Reads what has arrived into the queue, at most its free space, after handing the
  // device what it has room for of the output the feeder holds. Never waits.
  virtual void feed(ReceiveQueue& queue) = 0;
  // What to wait on for room for output the feeder holds, not yet taken by its device;
  // -1 while it holds none.
  virtual int roomFd() const { return -1; }
  // Milliseconds until the feeder wants `feed` called whether or not its descriptor is
  // readable (a device that went away, looked for again); 0: now; -1: never.
  virtual int dueMillis() const { return -1; }
};

// What became of the device since the program last looked.
struct PresenceChange {
  bool wentAway = false;  // it went away (and may have come back since)
  bool cameBack = false;  // it is back, reopened as it was
};

// What the queue saw since it was last cleared (the line was opened).
struct QueueTally {
  std::uint64_t received = 0;   // bytes taken in
  std::size_t highestFill = 0;  // the most it held at once
  std::uint64_t overflows = 0;  // arrivals that did not fit whole
  std::uint64_t bytesLost = 0;  // what those dropped
};

// Sees every byte the program takes from the queue (or empties out of it), in order, on
// the program's thread: the session log.
class ReceiveTap {
 public:
  virtual ~ReceiveTap() = default;
  virtual void taken(std::string_view bytes) = 0;
};

class ReceiveQueue {
 public:
  static constexpr std::size_t capacity = 8192;

  ReceiveQueue();
  ~ReceiveQueue();
  ReceiveQueue(const ReceiveQueue&) = delete;
  ReceiveQueue& operator=(const ReceiveQueue&) = delete;

  // Any thread. Keeps what fits; the rest sets the overflow flag.
  void push(std::string_view bytes);
  // The feeder's push, from the program's own wait: no wake-up needed.
  void feed(std::string_view bytes) { store(bytes); }
  void flagLineError();
  void flagGone();
  void flagBack();

  std::size_t size() const;
  std::size_t freeSpace() const { return capacity - size(); }
  // Takes up to n bytes from the front.
  std::string take(std::size_t n);
  // Returns the flag and clears it.
  bool takeOverflow();
  bool takeLineError();
  // An overflow or a line error is waiting to be reported.
  bool errorWaiting() const;
  // The device went away or came back since the last look.
  bool presenceChanged() const;
  // Returns the change and clears it.
  PresenceChange takePresenceChange();
  // The change, left for whoever takes it.
  PresenceChange presence() const;
  // Empties the queue, clears the flags and starts the tally afresh; the tap sees what
  // was emptied out.
  void clear();
  // The tap, or null. The program's thread only.
  void setTap(ReceiveTap* tap) { tap_ = tap; }
  QueueTally tally() const;

  // The feeder of the open device, or null (then bytes come by push).
  void attach(ReceiveFeeder* feeder);
  // Has the feeder read what has arrived, if there is room. Never waits.
  void fill();
  // What the program's wait watches for bytes: the feeder's descriptor while there is room
  // for them, otherwise the wake-up fd.
  int waitFd() const;
  // What the program's wait watches for room for the feeder's output (`fill` hands it
  // on); -1 when there is none waiting.
  int roomFd() const { return feeder_ ? feeder_->roomFd() : -1; }
  // How long the wait may last before `fill` must run anyway (the feeder's dueMillis, -1:
  // no limit).
  int dueMillis() const;
  // Every byte brought in since the queue was made, for telling a trickle from a flood.
  std::uint64_t arrived() const { return arrived_.load(std::memory_order_relaxed); }

  // Readable after a push into an empty queue; reading it (drainWake) clears it.
  int wakeFd() const { return wakeFd_; }
  void drainWake();

 private:
  // Appends what fits; returns whether the queue was empty before.
  bool store(std::string_view bytes);
  void wake();

  mutable std::mutex mutex_;
  std::uint8_t ring_[capacity];
  std::size_t head_ = 0;  // index of the oldest byte
  std::size_t count_ = 0;
  bool overflow_ = false;
  bool lineError_ = false;
  QueueTally tally_;  // `received` is kept as arrived_ less arrivedAtClear_
  std::uint64_t arrivedAtClear_ = 0;
  PresenceChange presence_;
  ReceiveFeeder* feeder_ = nullptr;  // the program's thread only
  ReceiveTap* tap_ = nullptr;        // the program's thread only
  std::atomic<std::uint64_t> arrived_{0};
  std::atomic<bool> woken_{false};  // the wake-up fd holds a signal
  int wakeFd_ = -1;
};

}  // namespace telvaro

// The Linux clock: ticks of 18.2 Hz counted from a steady clock since construction, real
// sleeps for pauses, and the program's one wait: a poll over the keyboard, the signal
// descriptor and the line, with a time-out only when the caller has something due.
#pragma once

#include <chrono>

#include "platform/platform.h"

namespace telvaro {

class LinuxClock : public Clock {
 public:
  // `keyboardFd`: the host terminal's input (HostConsole::inputFd), -1 for none.
  // `signalFd`: readable after a signal the program must see (HostConsole::signalFd);
  // the wait drains it.
  explicit LinuxClock(int keyboardFd = -1, int signalFd = -1);

  double ticks() override;
  // Sleeps the whole time even when signals interrupt the sleep.
  void pause(double ticks) override;
  // Returns when the keyboard fd or the line is readable, a signal arrives, the output
  // watch is ready, or `maxMillis` have passed. A tty line is read into its queue; a
  // wake-up fd is left to its owner.
  void idle(ReceiveQueue* line, int maxMillis, OutputWatch output = {}) override;
  std::tm localTime() override;
  LocalTimeMillis localTimeMillis() override;

 private:
  std::chrono::steady_clock::time_point start_;
  int keyboardFd_;
  int signalFd_;
};

}  // namespace telvaro

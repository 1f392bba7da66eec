// The Linux clock: ticks of 18.2 Hz counted from a steady clock since construction, real
// sleeps for pauses, and the idle wait of the terminal loop on the keyboard and line fds.
#pragma once

#include <chrono>

#include "platform/platform.h"

namespace telvaro {

class LinuxClock : public Clock {
 public:
  // `keyboardFd`: the host terminal's input (HostConsole::inputFd), -1 for none.
  explicit LinuxClock(int keyboardFd = -1);

  double ticks() override;
  // Sleeps the whole time even when signals interrupt the sleep.
  void pause(double ticks) override;
  // Returns when the keyboard fd or `lineWakeFd` is readable, a signal arrives, or
  // `maxMillis` have passed. It reads nothing: the wake fd's owner drains it.
  void idle(int lineWakeFd, int maxMillis) override;
  std::tm localTime() override;

 private:
  std::chrono::steady_clock::time_point start_;
  int keyboardFd_;
};

}  // namespace telvaro

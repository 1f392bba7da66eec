// The engines' end of a line to lrzsz, as the program opens a serial port: the termios
// adapter on the pty slave that leads to lrzsz, and the engines' test seams on it.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

#include "platform/linux_clock.h"
#include "platform/tty/tty_serial.h"
#include "support/family_driver.h"
#include "support/lrzsz.h"
#include "support/xmodem_driver.h"

namespace telvaro::test {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The engine's end of the line. A watchdog presses the cancel key if a transfer outlives
// its bound, so every run ends.
struct LrzszLine {
  explicit LrzszLine(std::chrono::seconds bound = 30s) : deadline(SteadyClock::now() + bound) {
    device.open({19200, 'N', 8, 1, true, false}, queue);
    driver.cancelKey = [this] {
      if (onceWaiting) std::exchange(onceWaiting, nullptr)();
      return (onCheck && onCheck()) || SteadyClock::now() > deadline;
    };
  }
  LrzszPeer peer;
  LinuxClock clock;
  ReceiveQueue queue;
  TtySerialDevice device{peer.linePath()};
  XmodemDriver driver{clock, device, queue};
  FamilyDriver family{driver, queue};  // the same line for the family's engines
  SteadyClock::time_point deadline;
  std::function<bool()> onCheck;  // the test's own key, asked first
  // Run at the engine's first look at the keys: a sender then waits for its start signal,
  // past its purge of the line, which would drop a NAK that came before.
  std::function<void()> onceWaiting;
};

}  // namespace telvaro::test

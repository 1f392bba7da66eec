// An engine's end of a line to a far end of its own (support/lrzsz.h): the engine on the pty
// slave through the termios adapter, as the program opens a serial port, with a watchdog
// that presses the cancel key once a run outlives its bound, so every run ends. Beside it
// the command lines of the far ends in tools/ that nobody here wrote the protocol of.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux_clock.h"
#include "platform/tty/tty_serial.h"
#include "support/family_driver.h"
#include "support/lrzsz.h"
#include "support/xmodem_driver.h"

namespace telvaro::test {

struct PeerLine {
  explicit PeerLine(std::chrono::seconds bound = std::chrono::seconds(30),
                    std::vector<std::string> proxyOptions = {})
      : peer(std::move(proxyOptions)), deadline(std::chrono::steady_clock::now() + bound) {
    device.open({19200, 'N', 8, 1, true, false}, queue);
    driver.cancelKey = [this] {
      if (onceWaiting) std::exchange(onceWaiting, nullptr)();
      return (onCheck && onCheck()) || std::chrono::steady_clock::now() > deadline;
    };
  }
  LrzszPeer peer;
  LinuxClock clock;
  ReceiveQueue queue;
  TtySerialDevice device{peer.linePath()};
  XmodemDriver driver{clock, device, queue};  // the checksum engines
  FamilyDriver family{driver, queue};         // the family's, on the same line
  std::chrono::steady_clock::time_point deadline;
  std::function<bool()> onCheck;  // the test's own key, asked first
  // Run at the engine's first look at the keys: a sender then waits for its start signal,
  // past its purge of the line, which would drop a request that came before.
  std::function<void()> onceWaiting;
};

#ifdef TELVARO_SOURCE_DIR
// python3-xmodem through tools/xmodem_peer.py: `direction` "send" or "receive", `mode`
// "xmodem", "crc" or "1k". The system's interpreter: the package installs for it alone.
inline std::vector<std::string> pythonXmodem(const std::string& direction, const std::string& mode,
                                             const std::string& file) {
  return {"/usr/bin/python3", std::string(TELVARO_SOURCE_DIR) + "/tools/xmodem_peer.py", direction,
          mode, file};
}
#endif

// tools/crc_only_receiver writing `file`, with its options.
inline std::vector<std::string> crcOnlyReceiver(const std::string& file,
                                                std::vector<std::string> options = {}) {
  std::vector<std::string> argv = {std::string(TELVARO_BINARY_DIR) + "/crc_only_receiver"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(file);
  return argv;
}

}  // namespace telvaro::test

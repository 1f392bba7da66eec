// A working directory for the real binary, its COM1: bound to a pty on which the test
// plays the remote: a fresh temporary folder with dosdevices/com1 leading to the pty's
// slave, which is held open so that the line never looks hung up between the program's
// opens. Everything is removed at the end.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/pty.h"

namespace telvaro::test {

class BoundLine {
 public:
  BoundLine() {
    char name[] = "/tmp/telvaro-e2e-XXXXXX";
    if (::mkdtemp(name) == nullptr || !pty_.ok()) return;
    dir_ = name;
    slave_ = ::open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::filesystem::create_directory(dir_ / "dosdevices");
    std::filesystem::create_symlink(pty_.slavePath(), dir_ / "dosdevices" / "com1");
  }
  ~BoundLine() {
    if (slave_ >= 0) ::close(slave_);
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  BoundLine(const BoundLine&) = delete;
  BoundLine& operator=(const BoundLine&) = delete;

  bool ok() const { return !dir_.empty() && slave_ >= 0; }
  // The held far side, for looking at the tty's settings; -1 once unplugged.
  int slave() const { return slave_; }
  const std::filesystem::path& dir() const { return dir_; }
  PtyPair& pty() { return pty_; }

  // The adapter is pulled: the far end goes and nothing holds the pty any more, so its
  // name goes too once the program lets go of it.
  void unplug() {
    pty_.closeMaster();
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
  }

  // The line stops taking what the program sends, as a far end that reads nothing once
  // the line is full: every write finds no room.
  bool stopOutput() { return ::tcflow(slave_, TCOOFF) == 0; }

  // What the program sent within `limit`, returning early once `until` has come.
  std::string lineText(std::chrono::milliseconds limit, std::string_view until = {}) {
    return pty_.receiveUntil(until, limit);
  }

 private:
  std::filesystem::path dir_;
  PtyPair pty_;
  int slave_ = -1;
};

}  // namespace telvaro::test

#include "support/lrzsz.h"

#include <fcntl.h>
#include <termios.h>

namespace telvaro::test {

LrzszPeer::LrzszPeer(Side side) : side_(side) {
  std::filesystem::create_directory(work());
  if (!pty_.ok()) return;
  slave_.reset(::open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  termios raw{};
  if (!slave_ || ::tcgetattr(slave_.get(), &raw) != 0) return;
  // Until lrzsz sets its own mode, nothing the far end sends may be echoed or edited.
  ::cfmakeraw(&raw);
  ::tcsetattr(slave_.get(), TCSANOW, &raw);
}

void LrzszPeer::start(std::vector<std::string> argv) {
  ChildLaunch launch;
  launch.argv = std::move(argv);
  launch.cwd = work();
  if (side_ == OnMaster) {
    // lrzsz reads its line blocking; the flag belongs to the master's open file, which
    // nothing here reads.
    ::fcntl(pty_.master(), F_SETFL, ::fcntl(pty_.master(), F_GETFL) & ~O_NONBLOCK);
    launch.fds = {{0, pty_.master()}, {1, pty_.master()}};
  } else {
    launch.stdioTty = pty_.slavePath();
  }
  launch.stderrFile = dir_ / "lrzsz.log";
  child_ = std::make_unique<ChildProcess>(launch);
}

void LrzszPeer::send(const std::string& name, std::string_view data,
                     std::vector<std::string> extra) {
  dir_.write("work/" + name, data);
  std::vector<std::string> argv = {"sx", "-X"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(name);
  start(std::move(argv));
}

void LrzszPeer::receive(const std::string& name, std::vector<std::string> extra) {
  std::vector<std::string> argv = {"rx", "-X"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(name);
  start(std::move(argv));
}

int LrzszPeer::wait(std::chrono::milliseconds limit) {
  return child_ ? child_->wait(limit) : -1;
}

}  // namespace telvaro::test

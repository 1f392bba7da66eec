// A pty pair for the termios adapter's tests: the test plays the far end on the master,
// the device under test opens the slave by its path. Every wait is bounded in real time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "platform/posix_fd.h"
#include "support/wait.h"

namespace telvaro::test {

class PtyPair {
 public:
  PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0)
      return;
    slavePath_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PtyPair() { closeMaster(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return !slavePath_.empty(); }
  const std::string& slavePath() const { return slavePath_; }
  int master() const { return master_; }

  void closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  // Writes everything from the far end; false when it does not go within `patience`.
  bool send(std::string_view bytes) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (!bytes.empty() && std::chrono::steady_clock::now() < deadline) {
      ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else {
        pollfd out{master_, POLLOUT, 0};
        ::poll(&out, 1, 20);
      }
    }
    return bytes.empty();
  }

  // What the far end reads within `limit`, ending early once `until` has come (empty:
  // the whole time).
  std::string receiveUntil(std::string_view until, std::chrono::milliseconds limit) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (auto now = std::chrono::steady_clock::now(); now < deadline;
         now = std::chrono::steady_clock::now()) {
      got += receive(1, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
      if (!until.empty() && got.find(until) != std::string::npos) break;
    }
    return got;
  }

  // What lies in the slave's input queue, read by nobody yet (-1: no look).
  int queuedAtSlave() const {
    const UniqueFd look(::open(slavePath_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    int queued = -1;
    if (!look || ::ioctl(look.get(), FIONREAD, &queued) != 0) return -1;
    return queued;
  }

  // Waits until what the far end sent has reached the slave's input queue and the kernel
  // moves no more into it (its count the same over a few looks): a read on the slave then
  // finds all the tty takes in before it is read, however late the kernel's worker that
  // moves the bytes across got its turn on a loaded machine.
  bool settledAtSlave(std::chrono::milliseconds limit = patience) {
    int last = -1, same = 0;
    return eventually(
        [&] {
          const int queued = queuedAtSlave();
          same = queued > 0 && queued == last ? same + 1 : 0;
          last = queued;
          return same >= 3;
        },
        limit);
  }

  // Reads at the far end until `n` bytes came or `limit` passed.
  std::string receive(std::size_t n,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
      pollfd in{master_, POLLIN, 0};
      if (::poll(&in, 1, 20) <= 0) continue;
      char buffer[4096];
      ssize_t r = ::read(master_, buffer, sizeof buffer);
      if (r > 0) got.append(buffer, static_cast<std::size_t>(r));
    }
    return got;
  }

 private:
  int master_ = -1;
  std::string slavePath_;
};

// A pty slave opened and made raw, to be held so that its master never reads as hung up
// and nothing the far end sends is echoed or edited.
inline UniqueFd openRaw(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  termios t{};
  if (fd && ::tcgetattr(fd.get(), &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(fd.get(), TCSANOW, &t);
  }
  return fd;
}

// What a pty takes from its slave side in writes of `size` bytes while nobody reads its
// master: what a program on the slave can hand over that has gone from its tty at once
// (TIOCOUTQ stays 0) and is not yet read at the far end. The slave is raw, as a line's.
inline std::size_t ptyHolds(std::size_t size) {
  PtyPair pair;
  if (!pair.ok()) return 0;
  const UniqueFd slave = openRaw(pair.slavePath());
  if (!slave) return 0;
  const std::string block(size, 'x');
  std::size_t taken = 0;
  // Refused twice a while apart: the pty has moved what it could to its far end's side.
  for (int refused = 0; refused < 2;) {
    const ssize_t n = ::write(slave.get(), block.data(), block.size());
    if (n > 0) {
      taken += static_cast<std::size_t>(n);
      refused = 0;
    } else {
      ++refused;
      ::poll(nullptr, 0, 50);
    }
  }
  return taken;
}

}  // namespace telvaro::test

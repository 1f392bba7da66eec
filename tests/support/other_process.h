// Another process for the tests of port locks: a child that lives until the object goes,
// optionally holding an exclusive flock on a path, and the PID of one that is gone.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace telvaro::test {

class OtherProcess {
 public:
  // With `flockPath`, the child holds a flock on it before the constructor returns
  // (`holding` tells whether it got it); without `flock`, the child only has it open.
  explicit OtherProcess(const std::string& flockPath = {}, bool flock = true) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      char ok = 1;
      if (!flockPath.empty()) {
        int fd = ::open(flockPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ok = fd >= 0 && (!flock || ::flock(fd, LOCK_EX | LOCK_NB) == 0);
      }
      [[maybe_unused]] ssize_t w = ::write(ready[1], &ok, 1);
      for (;;) ::pause();  // until killed
    }
    ::close(ready[1]);
    pollfd in{ready[0], POLLIN, 0};
    char ok = 0;
    if (pid_ > 0 && ::poll(&in, 1, 5000) == 1 && ::read(ready[0], &ok, 1) == 1) holding_ = ok;
    ::close(ready[0]);
  }
  ~OtherProcess() { end(); }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool holding() const { return holding_; }
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // Ends the child without reaping it: it stays a zombie until the object goes.
  void killUnreaped() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitid(P_PID, static_cast<id_t>(pid_), nullptr, WEXITED | WNOWAIT);
  }

  // The PID of a process that has ended and been reaped.
  static pid_t gonePid() {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
  }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

}  // namespace telvaro::test

// Makes every new file handle fail as on a machine that has run out of them (EMFILE, the
// program's failure 67), for the lifetime of the object: the soft limit of open files
// drops to the lowest descriptor free now. Handles already open keep working.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace telvaro::test {

class OpenFileLimit {
 public:
  OpenFileLimit() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowestFree < 0) return;
    ::close(lowestFree);
    rlimit limited = saved_;
    limited.rlim_cur = static_cast<rlim_t>(lowestFree);
    active_ = ::setrlimit(RLIMIT_NOFILE, &limited) == 0;
  }
  ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;
  bool active() const { return active_; }

 private:
  rlimit saved_{};
  bool active_ = false;
};

}  // namespace telvaro::test

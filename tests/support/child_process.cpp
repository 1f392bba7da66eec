#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

extern char** environ;

namespace telvaro::test {

ChildProcess::ChildProcess(const ChildLaunch& launch) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!launch.stdioTty.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, launch.stdioTty.c_str(), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
  }
  const std::string err = launch.stderrFile.empty() ? "/dev/null" : launch.stderrFile.string();
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Each descriptor goes through a copy above every target first: a target that is also
  // another's source would otherwise be overwritten before it is copied. dup2 clears
  // close-on-exec on the copy, so descriptors made with O_CLOEXEC pass.
  std::vector<int> sources;
  for (auto [child, parent] : launch.fds) {
    sources.push_back(::fcntl(parent, F_DUPFD_CLOEXEC, 100));
    posix_spawn_file_actions_adddup2(&actions, sources.back(), child);
  }
  if (!launch.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.cwd.c_str());
  // Copied because argv needs writable pointers; the copies must stay in place until the spawn
  // returns.
  std::vector<std::string> args = launch.argv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // After a failed start pid_ is -1 and status_ stays notEnded, so reap reports an end at once.
  if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  for (int source : sources) ::close(source);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
}

bool ChildProcess::reap(bool block) {
  if (pid_ <= 0) return true;
  int raw = 0;
  if (::waitpid(pid_, &raw, block ? 0 : WNOHANG) != pid_) return false;
  // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  pid_ = -1;
  return true;
}

bool ChildProcess::running() {
  return !reap(false);
}

int ChildProcess::wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The child's pidfd wakes the wait the moment it ends (the benches time by it); a kernel
  // without one gets a look every 5 ms.
  const int pidfd = pid_ > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)) : -1;
  while (!reap(false)) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      ::kill(pid_, SIGKILL);
      reap(true);
      if (pidfd >= 0) ::close(pidfd);
      return -1;
    }
    if (pidfd >= 0) {
      pollfd ended{pidfd, POLLIN, 0};
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      ::poll(&ended, 1, static_cast<int>(std::min<long long>(left, 1000)));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return status_;
}

int ChildProcess::stop(std::chrono::milliseconds limit) {
  terminate();
  return wait(limit);
}

void ChildProcess::terminate() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

}  // namespace telvaro::test

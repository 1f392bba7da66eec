// A program started for a test or the benchmark: posix_spawn, no shell, with chosen
// descriptors, a working directory, and its standard error in a file (a pipe nobody reads
// would stop it once full). A child still running when the object goes is killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace telvaro::test {

struct ChildLaunch {
  std::vector<std::string> argv;         // argv[0] is looked up on PATH unless it has a '/'
  std::filesystem::path cwd;             // empty: the test's own
  std::string stdioTty;                  // opened as standard input and output; empty: kept
  std::vector<std::pair<int, int>> fds;  // {descriptor in the child, descriptor here}
  std::filesystem::path stderrFile;      // empty: /dev/null
};

class ChildProcess {
 public:
  explicit ChildProcess(const ChildLaunch& launch);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0 || status_ != notEnded; }
  // Waits up to `limit` for the end: the exit status, 128 + the signal, or -1 when it was
  // still running (then it is killed).
  int wait(std::chrono::milliseconds limit);
  // Asks it to end (SIGTERM), then waits as above.
  int stop(std::chrono::milliseconds limit);
  // Asks it to end and goes on at once.
  void terminate();
  bool running();
  pid_t pid() const { return pid_; }

 private:
  static constexpr int notEnded = -2;
  bool reap(bool block);
  pid_t pid_ = -1;
  int status_ = notEnded;
};

}  // namespace telvaro::test

// What a running process costs: its processor time and its voluntary sleeps (wake-ups),
// over all its threads, read from /proc. For the tests that a program at rest rests.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "support/wait.h"

namespace telvaro::test {

struct Activity {
  double cpuMillis = 0;
  long wakeUps = 0;
};

inline Activity activityOf(const std::string& pid) {
  Activity a;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task")) {
    std::ifstream stat(task.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    a.cpuMillis +=
        static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) a.wakeUps += std::stol(line.substr(24));
  }
  return a;
}

// Activity over `span` of real time.
inline Activity activityDuring(const std::string& pid, std::chrono::milliseconds span) {
  Activity before = activityOf(pid);
  std::this_thread::sleep_for(span);
  Activity after = activityOf(pid);
  return {after.cpuMillis - before.cpuMillis, after.wakeUps - before.wakeUps};
}

// The first window of `span` in which the process stays within `most` (both wake-ups and
// processor time), looked for until `limit`; the last window when none was. What a program
// does just before it rests can fall into the first window when a loaded machine gives it
// its turn late; a program that never rests shows it in every window.
inline Activity restDuring(const std::string& pid, std::chrono::milliseconds span, Activity most,
                           std::chrono::milliseconds limit = patience) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const Activity window = activityDuring(pid, span);
    if ((window.wakeUps <= most.wakeUps && window.cpuMillis <= most.cpuMillis) ||
        std::chrono::steady_clock::now() + span > deadline)
      return window;
  }
}

}  // namespace telvaro::test

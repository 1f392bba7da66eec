// The demo host as a child process of a test: started on a port of the kernel's choosing
// for one caller (--once), killed if it outlives the test.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"

// The constructor spawns the host with its standard output on a pipe and blocks on the banner to
// learn the port, so a test can connect as soon as port() is above zero. A failed start is
// recorded as a test failure and leaves the port at 0. exited() reaps the child, and the
// destructor kills and reaps one still running.
extern char** environ;

namespace telvaro::loopback {

class DemoHost {
 public:
  explicit DemoHost(std::vector<std::string> extra) {
    std::string program = std::string(TELVARO_BINARY_DIR) + "/demo_host";
    if (::access(program.c_str(), X_OK) != 0) {
      ADD_FAILURE() << program << " is missing: build the demo_host target";
      return;
    }
    std::vector<std::string> args = {program, "--port", "0", "--once"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // These pointers refer into the strings of args, so args must not change until the spawn is
    // done.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    UniqueFd readEnd(out[0]), writeEnd(out[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy closed, the pipe reaches end of file if the child dies before
    // printing a banner.
    writeEnd.reset();
    std::string banner = receiveUntil(
        readEnd.get(), [](const std::string& s) { return s.find('\n') != std::string::npos; });
    // The number after the last colon is the port: a banner ending in ":40123" gives 40123.
    auto colon = banner.rfind(':');
    if (colon != std::string::npos) port_ = std::atoi(banner.c_str() + colon + 1);
    EXPECT_GT(port_, 0) << banner;
  }
  ~DemoHost() {
    if (pid_ > 0 && !exited(std::chrono::milliseconds(0))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  // Waits up to `within` for the host to end of its own.
  bool exited(std::chrono::milliseconds within) {
    auto deadline = SteadyClock::now() + within;
    // The check comes before the deadline test, so a limit of 0 still polls once.
    do {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        // Once reaped, the pid may be reused, so the destructor must not signal it.
        pid_ = -1;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (SteadyClock::now() < deadline);
    return false;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace telvaro::loopback

// lrzsz's sx or rx as the far end of a line, for the XMODEM tests: it runs on one end of a
// pty pair of its own, in a working directory of its own (rx takes a name relative to
// it), started without a shell. The slave is raw before lrzsz starts and held open here,
// so the master does not read as hung up when lrzsz ends.
//
//   LrzszPeer peer(LrzszPeer::OnMaster);
//   ... the engine's termios adapter opens peer.slavePath() ...
//   peer.send("data.bin", bytes);       // sx -X data.bin
//   EXPECT_EQ(peer.wait(5s), 0);
//
// On the master lrzsz faces a program on the slave, as the program faces a modem; on the
// slave it leaves the master to a line between (tools/line_proxy).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix_fd.h"
#include "support/child_process.h"
#include "support/pty.h"
#include "support/scenario.h"

namespace telvaro::test {

class LrzszPeer {
 public:
  enum Side { OnMaster, OnSlave };
  explicit LrzszPeer(Side side);

  bool ok() const { return pty_.ok() && slave_.valid(); }
  int master() const { return pty_.master(); }
  const std::string& slavePath() const { return pty_.slavePath(); }
  std::filesystem::path work() const { return dir_ / "work"; }

  // sx -X [extra] name, over a file of that name holding `data`.
  void send(const std::string& name, std::string_view data, std::vector<std::string> extra = {});
  // rx -X [extra] name.
  void receive(const std::string& name, std::vector<std::string> extra = {});
  // The exit status once it ended, -1 when it did not end within `limit` (it is killed).
  int wait(std::chrono::milliseconds limit);
  bool running() { return child_ && child_->running(); }
  // SIGTERM, as an interrupted lrzsz gets: it cancels the transfer on the line.
  void terminate() {
    if (child_) child_->terminate();
  }
  // What it wrote to standard error.
  std::string log() const { return dir_.read("lrzsz.log"); }
  bool exists(const std::string& name) const { return std::filesystem::exists(work() / name); }
  std::string file(const std::string& name) const { return dir_.read("work/" + name); }

 private:
  void start(std::vector<std::string> argv);
  Side side_;
  TempDir dir_;
  PtyPair pty_;
  UniqueFd slave_;
  std::unique_ptr<ChildProcess> child_;
};

}  // namespace telvaro::test

// The real binary in tmux over a pty line that misbehaves or rests: a far end that takes
// nothing, a far end that hangs up, and nothing at all happening.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/activity.h"
#include "support/bound_line.h"
#include "support/tmux.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path binary = fs::path(TELVARO_BINARY_DIR) / "telvaro";

int occurrences(const std::vector<std::string>& rows, const std::string& text) {
  int n = 0;
  for (const std::string& row : rows)
    for (auto at = row.find(text); at != std::string::npos; at = row.find(text, at + 1)) ++n;
  return n;
}

class LineE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(binary)) << binary << " is not built";
    ASSERT_TRUE(line_.ok());
    ASSERT_TRUE(tmux_.start("exec " + binary.string(), line_.dir()));
    ASSERT_TRUE(tmux_.waitForRow(25, "Hit any key to continue", 10s)) << screen();
    tmux_.sendKeys({"Space"});
    ASSERT_TRUE(tmux_.waitForRow(1, "===Proceed ...", 10s)) << screen();
    line_.lineText(patience, "F 3\r");
    pid_ = tmux_.paneFormat("#{pane_pid}");
  }

  std::string screen() {
    std::string text;
    for (const std::string& row : tmux_.capture()) text += row + "\n";
    return text;
  }

  bool waitForCount(const std::string& text, int count, std::chrono::milliseconds limit) {
    return eventually([&] { return occurrences(tmux_.capture(), text) >= count; }, limit);
  }

  BoundLine line_;
  Tmux tmux_;
  std::string pid_;
};

// A line that takes nothing: the first key waits for it and is reported at once,
// later keys are reported without waiting again, and Alt-X is reached however much was
// pasted before it.
TEST_F(LineE2e, AStuckLineReportsEachSendAndLeavesAltXWithinReach) {
  ASSERT_TRUE(line_.stopOutput());
  const std::string statuses = "<<TIMEOUT>><<CHECK MODEM>>";
  tmux_.sendText("a");
  EXPECT_TRUE(waitForCount(statuses, 1, 5s)) << screen();
  tmux_.sendText("bc");
  EXPECT_TRUE(waitForCount(statuses, 3, 3s)) << screen();

  tmux_.sendText(std::string(2000, 'x'));
  tmux_.sendKeys({"M-x"});
  EXPECT_TRUE(tmux_.waitFor("Do you want to do this (y/n)?", 8s)) << screen();
}

// The far end closes: the empty line error shows once, with no key typed, and the
// program then rests instead of spinning on the dead line.
TEST_F(LineE2e, AHangUpIsReportedOnceAndThenTheProgramRests) {
  line_.pty().closeMaster();
  EXPECT_TRUE(tmux_.waitFor("<<>>")) << screen();
  EXPECT_TRUE(tmux_.waitForRow(25, "LINE AWAY since ")) << screen();
  Activity after = restDuring(pid_, 1s, {.cpuMillis = 30, .wakeUps = 2});
  EXPECT_LE(after.wakeUps, 2);
  EXPECT_LE(after.cpuMillis, 30);
  EXPECT_EQ(occurrences(tmux_.capture(), "<<>>"), 1) << screen();
}

// Nothing typed, nothing received: nothing wakes the program.
TEST_F(LineE2e, AtRestNothingWakesTheProgram) {
  Activity rest = restDuring(pid_, 1500ms, {.cpuMillis = 20, .wakeUps = 1});
  EXPECT_LE(rest.wakeUps, 1);
  EXPECT_LE(rest.cpuMillis, 20);
  // A key still wakes it at once.
  tmux_.sendKeys({"M-e"});
  EXPECT_TRUE(tmux_.waitFor("===ECHO ON===", 2s)) << screen();
}

}  // namespace
}  // namespace telvaro::test

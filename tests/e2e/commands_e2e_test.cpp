// The command keys on the real binary in tmux, COM1: bound to a pty the test holds: the
// screen a person sees and the bytes the remote gets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "fkeys/fkeys.h"
#include "support/bound_line.h"
#include "support/tmux.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path binary = fs::path(TELVARO_BINARY_DIR) / "telvaro";

// The row that starts with `prefix` (the title box may still stand on the right).
int rowStarting(Tmux& tmux, std::string_view prefix) {
  auto rows = tmux.capture();
  for (std::size_t r = 0; r < rows.size(); ++r)
    if (rows[r].rfind(prefix, 0) == 0) return static_cast<int>(r) + 1;
  return 0;
}

TEST(CommandsE2e, ToggleQueryAndExitKeys) {
  ASSERT_TRUE(fs::exists(binary)) << binary << " is not built";
  BoundLine line;
  ASSERT_TRUE(line.ok());
  const fs::path& dir = line.dir();
  // F1 holds "ATZ" and a carriage return.
  std::string keyFile = headerKeyRecord() + encodeKeyRecord("ATZ\r");
  for (int k = 2; k <= functionKeyCount; ++k) keyFile += encodeKeyRecord("");
  std::ofstream(dir / "telvaro.key", std::ios::binary) << keyFile;
  {
    Tmux tmux;
    ASSERT_TRUE(tmux.start(binary.string() + "; echo ended $?; sleep 30", dir));
    ASSERT_TRUE(tmux.waitForRow(25, "Hit any key to continue", 10s));
    tmux.sendKeys({"Space"});
    ASSERT_TRUE(tmux.waitForRow(1, "===Proceed ...", 10s));
    EXPECT_EQ(line.lineText(patience, "F 3\r"), "F 3\r");

    tmux.sendKeys({"M-e"});
    EXPECT_TRUE(tmux.waitFor("===ECHO ON==="));
    tmux.sendKeys({"M-m"});
    EXPECT_TRUE(tmux.waitFor("===MESSAGES ON==="));

    tmux.sendKeys({"M-w"});
    EXPECT_TRUE(tmux.waitFor("New setting: "));
    tmux.sendText("60");
    tmux.sendKeys({"Enter"});
    EXPECT_TRUE(tmux.waitFor("New setting: 60"));
    int width = rowStarting(tmux, "===SPECIFY WIDTH ALARM===");
    ASSERT_GT(width, 0);
    EXPECT_EQ(rowStarting(tmux, "Current setting for right margin: 70 "), width + 1);
    EXPECT_TRUE(tmux.waitForRow(width + 3, "===Proceed ..."));

    tmux.sendKeys({"M-l"});
    EXPECT_TRUE(tmux.waitFor("New default: "));
    tmux.sendText("b");
    tmux.sendKeys({"Enter"});
    EXPECT_TRUE(tmux.waitFor("New default: b"));
    int drive = rowStarting(tmux, "===SPECIFY LOGGED DRIVE===");
    ASSERT_GT(drive, width + 3);
    EXPECT_EQ(rowStarting(tmux, "Current default for file specs: A:"), drive + 1);
    EXPECT_TRUE(tmux.waitForRow(drive + 3, "===Proceed ..."));

    tmux.sendKeys({"BTab"});
    EXPECT_TRUE(tmux.waitForRow(drive + 4, "830424"));

    // With echo on, F1's text is shown and goes out in one piece.
    tmux.sendKeys({"F1"});
    EXPECT_EQ(line.lineText(patience, "ATZ\r"), "ATZ\r");
    EXPECT_TRUE(tmux.waitForRow(drive + 5, "ATZ"));

    tmux.sendKeys({"M-x"});
    EXPECT_TRUE(tmux.waitFor("Do you want to do this (y/n)?"));
    EXPECT_EQ(tmux.row(1), "===EXIT TO DOS===");
    EXPECT_EQ(tmux.row(3), "WARNING!  If you proceed you will terminate the program.");
    tmux.sendKeys({"y"});
    EXPECT_TRUE(tmux.waitFor("ended 0", 10s));
  }
}

}  // namespace
}  // namespace telvaro::test

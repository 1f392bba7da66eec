// The menus and editors on the real binary in tmux, COM1: bound to a pty the test holds:
// what a person sees and types, the bytes the remote gets, and telvaro.def and
// telvaro.key across a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/bound_line.h"
#include "support/tmux.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path binary = fs::path(TELVARO_BINARY_DIR) / "telvaro";

// Past the notice screen into the terminal, the modem set-up read from the line.
void startTerminal(Tmux& tmux, BoundLine& line) {
  ASSERT_TRUE(tmux.waitForRow(25, "Hit any key to continue", 10s));
  tmux.sendKeys({"Space"});
  ASSERT_TRUE(tmux.waitForRow(1, "===Proceed ...", 10s));
  EXPECT_EQ(line.lineText(patience, "F 3\r"), "F 3\r");
}

TEST(EditorsE2e, MenusAndEditorsOnTheRealTerminal) {
  ASSERT_TRUE(fs::exists(binary)) << binary << " is not built";
  BoundLine line;
  ASSERT_TRUE(line.ok());
  const fs::path& dir = line.dir();
  {
    Tmux tmux;
    ASSERT_TRUE(tmux.start(binary.string() + "; echo ended $?; sleep 30", dir));
    startTerminal(tmux, line);

    // Alt-P, choice 2: the format command at the old format and again at the new.
    tmux.sendKeys({"M-p"});
    ASSERT_TRUE(tmux.waitForRow(13, "Choose:"));
    EXPECT_TRUE(tmux.waitForRowToRead(2, "===COMMUNICATIONS PARAMETERS==="));
    EXPECT_TRUE(tmux.waitForRowToRead(4, "Present parameters: 300,E,7,1,"));
    tmux.sendKeys({"2"});
    EXPECT_EQ(line.lineText(patience, "F 4\r\rF 4\r"), "F 4\r\rF 4\r");
    EXPECT_TRUE(tmux.waitForRow(15, "New parameters are: 300,N,8,1,"));
    EXPECT_TRUE(tmux.waitForRow(19, "===Proceed ..."));

    // Alt-K: F1 gets ATZ and a carriage return, and then sends it.
    tmux.sendKeys({"M-k"});
    ASSERT_TRUE(tmux.waitFor("===FUNCTION KEY DIRECTORY==="));
    tmux.sendKeys({"r"});
    ASSERT_TRUE(tmux.waitFor("Press Func. key to revise:"));
    tmux.sendKeys({"F1"});
    ASSERT_TRUE(tmux.waitForRow(16, "New input string for Func-F 1:"));
    EXPECT_TRUE(tmux.waitForRowToRead(21, "Use } as substitute for carriage returns"));
    tmux.sendText("ATZ}");
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor(" 1 = ATZ}"));
    tmux.sendKeys({"x"});
    ASSERT_TRUE(tmux.waitFor("===Proceed ...                        "));
    tmux.sendKeys({"F1"});
    EXPECT_EQ(line.lineText(patience, "ATZ\r"), "ATZ\r");

    // Alt-= 1 "hi", and Alt-1 sends it.
    tmux.sendKeys({"M-="});
    ASSERT_TRUE(tmux.waitForRow(25, "set Alt-(1-0):"));
    tmux.sendKeys({"1"});
    ASSERT_TRUE(tmux.waitForRow(25, "Alt- 1"));
    // The remote's text is shown while the entry waits, and the entry goes on.
    ASSERT_TRUE(line.pty().send("while typing\r\n"));
    EXPECT_TRUE(tmux.waitFor("while typing"));
    tmux.sendText("hi");
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForRow(25, "1hi"));
    EXPECT_TRUE(eventually([&] {
      const std::string row = tmux.row(25);
      return row.find("1hi") != std::string::npos && row.find("2       3") != std::string::npos;
    })) << tmux.row(25);
    tmux.sendKeys({"M-1"});
    EXPECT_EQ(line.lineText(patience, "hi"), "hi");

    // Alt-F: "Echo" becomes Y and is saved; the line goes back to the defaults.
    tmux.sendKeys({"M-f"});
    ASSERT_TRUE(tmux.waitForRow(22, "*** Enter new values"));
    EXPECT_TRUE(tmux.waitForRowToRead(1, "===SET NEW DEFAULTS==="));
    std::vector<std::string> keys(4, "Enter");
    keys.insert(keys.end(), {"y", "Enter"});
    keys.insert(keys.end(), 24, "Enter");
    tmux.sendKeys(keys);
    ASSERT_TRUE(tmux.waitForRow(22, "*** New values ok (y/n)?"));
    tmux.sendKeys({"y"});
    ASSERT_TRUE(tmux.waitForRow(22, "*** Make these changes permanent (y/n)?"));
    tmux.sendKeys({"y"});
    ASSERT_TRUE(tmux.waitForRow(21, "===Proceed ..."));
    EXPECT_TRUE(tmux.waitForRow(9, "Echo            Y"));
    EXPECT_EQ(line.lineText(patience, "F 3\r\rF 3\r"), "F 3\r\rF 3\r");
    std::ifstream def(dir / "telvaro.def", std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(def)), {});
    EXPECT_NE(saved.find("\"Echo\",\"Y\"\r\n"), std::string::npos);

    tmux.sendKeys({"M-x"});
    ASSERT_TRUE(tmux.waitFor("Do you want to do this (y/n)?"));
    tmux.sendKeys({"y"});
    ASSERT_TRUE(tmux.waitFor("ended 0", 10s));
  }
  // The next start: echo is on from the defaults file, and F1 still holds its text.
  {
    Tmux tmux;
    ASSERT_TRUE(tmux.start(binary.string(), dir));
    startTerminal(tmux, line);
    tmux.sendText("echo");
    EXPECT_TRUE(tmux.waitForRow(2, "echo"));
    EXPECT_EQ(line.lineText(patience, "echo"), "echo");
    tmux.sendKeys({"F1"});
    EXPECT_EQ(line.lineText(patience, "ATZ\r"), "ATZ\r");
  }
}

}  // namespace
}  // namespace telvaro::test

// Printout in the real binary: a tmux pane, COM1: bound to a pty the test holds, LPT1:
// bound to a file in the working directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/bound_line.h"
#include "support/file_text.h"
#include "support/tmux.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path binary = fs::path(TELVARO_BINARY_DIR) / "telvaro";

// Waits a bounded time for the file to hold `expected`.
bool waitForFile(const fs::path& path, const std::string& expected) {
  return eventually([&] { return fileText(path) == expected; });
}

TEST(PrintoutE2e, TerminalTextReachesTheBoundPrinterFile) {
  ASSERT_TRUE(fs::exists(binary)) << binary << " is not built";
  BoundLine line;
  ASSERT_TRUE(line.ok());
  const fs::path& dir = line.dir();
  PtyPair& pty = line.pty();
  fs::create_symlink(dir / "printed.txt", dir / "dosdevices" / "lpt1");
  {
    Tmux tmux;
    ASSERT_TRUE(tmux.start(binary.string(), dir));
    ASSERT_TRUE(tmux.waitForRow(25, "Hit any key to continue", 10s));
    tmux.sendKeys({"Space"});
    ASSERT_TRUE(tmux.waitForRow(1, "===Proceed ...", 10s));

    tmux.sendKeys({"C-PPage"});
    ASSERT_TRUE(tmux.waitFor("===PRINTOUT ON==="));
    ASSERT_TRUE(pty.send("from the remote\r\n" + std::string(100, 'z') + "\r"));
    // The print width of the built-in defaults is 80.
    const std::string received =
        "from the remote\r\n" + std::string(80, 'z') + "\r\n" + std::string(20, 'z') + "\r\n";
    EXPECT_TRUE(waitForFile(dir / "printed.txt", received)) << fileText(dir / "printed.txt");

    tmux.sendKeys({"M-e"});
    ASSERT_TRUE(tmux.waitFor("===ECHO ON==="));
    tmux.sendText("typed");
    tmux.sendKeys({"Enter"});
    EXPECT_TRUE(waitForFile(dir / "printed.txt", received + "typed\r\n"));

    tmux.sendKeys({"C-PPage"});
    ASSERT_TRUE(tmux.waitFor("===PRINTOUT OFF==="));
    ASSERT_TRUE(pty.send("not printed\r\n"));
    ASSERT_TRUE(tmux.waitFor("not printed"));
    EXPECT_EQ(fileText(dir / "printed.txt"), received + "typed\r\n");
  }
}

}  // namespace
}  // namespace telvaro::test

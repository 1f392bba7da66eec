// The line-health box of the real binary in tmux: over a pty bound as COM1:, and over the
// network modem in a telnet call to a listener on 127.0.0.1 that the test plays.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/netmodem/telnet_codec.h"
#include "support/bound_line.h"
#include "support/loopback.h"
#include "support/tmux.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using loopback::bytesOf;

// Drives the program from outside through tmux and reads back the rows it paints, so each check
// covers the keyboard, the line and the drawing together. Both tests take the same path: start in
// a directory that settles what COM1: is, pass the notice screen, put known traffic on the line,
// then press Alt-H and compare the box row by row. The traffic must be seen to arrive before
// Alt-H, because the figures expected in the box are worked out from it.
const fs::path binary = fs::path(TELVARO_BINARY_DIR) / "telvaro";

class HealthE2e : public ::testing::Test {
 protected:
  void startTerminal(const fs::path& directory) {
    ASSERT_TRUE(fs::exists(binary)) << binary << " is not built";
    ASSERT_TRUE(tmux_.start("exec " + binary.string(), directory));
    ASSERT_TRUE(tmux_.waitForRow(25, "Hit any key to continue", 10s)) << screen();
    tmux_.sendKeys({"Space"});
    ASSERT_TRUE(tmux_.waitForRow(1, "===Proceed ...", 10s)) << screen();
  }

  std::string screen() {
    std::string text;
    for (const std::string& row : tmux_.capture()) text += row + "\n";
    return text;
  }

  // The box's row `row` (columns 39 to 78) shows `text` after its left edge.
  bool boxShows(int row, const std::string& text) {
    // The left edge and two spaces go into the search, so a label counts only at the start of the
    // box's line and not where terminal text happens to hold the same words.
    return tmux_.waitForRow(row, "\u2502  " + text);
  }

  std::string cursor() { return tmux_.paneFormat("#{cursor_x},#{cursor_y}"); }

  Tmux tmux_;
};

TEST_F(HealthE2e, APtyLineShowsItsDeviceItsCountsAndNoDriverCounts) {
  BoundLine line;
  ASSERT_TRUE(line.ok());
  startTerminal(line.dir());
  line.lineText(patience, "F 3\r");
  ASSERT_TRUE(line.pty().send("hello\r\n"));
  ASSERT_TRUE(tmux_.waitForRow(2, "hello")) << screen();
  tmux_.sendText("ab");
  // Waits for both bytes at the far end before the box is opened; otherwise the sent count could
  // still be short.
  line.lineText(patience, "ab");
  const std::string helpLine = tmux_.row(25);
  const std::string before = cursor();

  tmux_.sendKeys({"M-h"});
  ASSERT_TRUE(tmux_.waitForRow(1, "\u2552\u2550\u2550 Line health \u2550")) << screen();
  EXPECT_TRUE(boxShows(2, "Line       COM1:300,E,7,1,CS,DS")) << screen();
  // The space after the path ends the match: without it /dev/pts/1 would also be found in
  // /dev/pts/12.
  EXPECT_TRUE(boxShows(3, "Device     " + line.pty().slavePath() + " ")) << screen();
  // "hello" with its CR and LF makes 7 bytes received; the four of "F 3\r" and the two of "ab"
  // make the 6 sent.
  EXPECT_TRUE(boxShows(5, "Received   7 bytes")) << screen();
  EXPECT_TRUE(boxShows(6, "Sent       6 bytes")) << screen();
  // A pty's driver keeps no error counts.
  int row = 7;
  for (const char* label : {"Overrun    n/a", "Framing    n/a", "Parity     n/a", "Breaks     n/a"})
    EXPECT_TRUE(boxShows(row++, label)) << screen();
  EXPECT_TRUE(boxShows(12, "Queue peak 7 of 8192")) << screen();
  EXPECT_TRUE(tmux_.waitForRow(14, "\u2514\u2550\u2550")) << screen();

  // Back in the terminal as it was: the cursor, row 25, and keys go out again.
  EXPECT_TRUE(eventually([&] { return cursor() == before; })) << cursor() << " not " << before;
  EXPECT_TRUE(tmux_.waitForRowToRead(25, helpLine)) << screen();
  // One scrolled line would have moved "hello" up to row 1.
  EXPECT_NE(tmux_.row(2).find("hello"), std::string::npos) << "nothing scrolled\n" << screen();
  tmux_.sendText("x");
  // Equality, not a search: a stray byte sent by Alt-H would come out ahead of the "x" and fail
  // this.
  EXPECT_EQ(line.lineText(patience, "x"), "x");
}

TEST_F(HealthE2e, ANetworkCallShowsTheRemoteTheProtocolAndTheOptionsAgreed) {
  char name[] = "/tmp/telvaro-health-e2e-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const fs::path dir = name;
  struct Cleanup {
    fs::path dir;
    // A failed ASSERT returns from the test at once, so the directory is removed by a destructor,
    // which runs on that way out too.
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } cleanup{dir};
  loopback::TestServer server;
  startTerminal(dir);

  const std::string port = std::to_string(server.port());
  tmux_.sendText("ATDT 127.0.0.1:" + port);
  tmux_.sendKeys({"Enter"});
  UniqueFd remote = server.accept();
  ASSERT_TRUE(remote.valid()) << screen();
  using namespace telnet;
  // The remote offers ECHO and SGA and asks for SGA in return, which gives the two option rows
  // below. "welcome" follows in the same stream, so once it is on the screen the options before it
  // have been read.
  loopback::sendAll(remote.get(), bytesOf({iac, will, echo, iac, will, suppressGoAhead, iac, doCmd,
                                           suppressGoAhead}) +
                                      "welcome\r\n");
  ASSERT_TRUE(tmux_.waitFor("welcome")) << screen();

  tmux_.sendKeys({"M-h"});
  ASSERT_TRUE(tmux_.waitForRow(1, "Line health")) << screen();
  EXPECT_TRUE(boxShows(3, "Device     network modem")) << screen();
  EXPECT_TRUE(boxShows(7, "Overrun    n/a")) << screen();
  EXPECT_TRUE(boxShows(14, "Modem      on line")) << screen();
  EXPECT_TRUE(boxShows(15, "Remote     127.0.0.1:" + port + " ")) << screen();
  EXPECT_TRUE(boxShows(16, "Protocol   telnet")) << screen();
  EXPECT_TRUE(boxShows(17, "We do      SGA ")) << screen();
  EXPECT_TRUE(boxShows(18, "Host does  ECHO SGA ")) << screen();
  EXPECT_TRUE(tmux_.waitForRow(19, "\u2514\u2550\u2550")) << screen();
}

}  // namespace
}  // namespace telvaro::test

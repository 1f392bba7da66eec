// The ANSI emulation in the real binary in tmux, over a pty line on which the test plays
// a BBS: off by default (escape sequences stay glyphs), Alt-A and --ansi switch it on with
// a mark on row 25 (Alt-A again: as a VT100, then off), the screen drawn as the BBS meant it, the
// cursor report answered on the line, and the arrows sent as VT sequences while Home keeps its
// command.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/netmodem/telnet_codec.h"
#include "support/bound_line.h"
#include "support/loopback.h"
#include "support/program_in_tmux.h"
#include "support/tmux.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path binary = fs::path(TELVARO_BINARY_DIR) / "telvaro";

class AnsiE2e : public ::testing::Test {
 protected:
  void start(const std::string& arguments = "") {
    ASSERT_TRUE(fs::exists(binary)) << binary << " is not built";
    ASSERT_TRUE(line_.ok());
    ASSERT_TRUE(tmux_.start("exec " + binary.string() + arguments, line_.dir()));
    ASSERT_TRUE(tmux_.waitForRow(25, "Hit any key to continue", 10s)) << screen();
    tmux_.sendKeys({"Space"});
    ASSERT_TRUE(tmux_.waitForRow(1, "===Proceed ...", 10s)) << screen();
    line_.lineText(patience, "F 3\r");  // the modem set-up
  }

  std::string screen() {
    std::string text;
    for (const std::string& row : tmux_.capture()) text += row + "\n";
    return text;
  }
  // Column 80 of row 25: the emulation's mark, "A" (ANSI-BBS) or "V" (VT100), or none.
  char mark() {
    const std::string row = tmux_.row(25);
    return row.size() == 80 ? row.back() : ' ';
  }
  bool markIs(char want) {
    return eventually([&] { return mark() == want; });
  }

  BoundLine line_;
  Tmux tmux_;
};

const std::string bbsScreen =
    "\x1b[2J\x1b[1;33;44m MAIN MENU \x1b[0m"
    "\x1b[5;10H[F]iles\x1b[6;10H[M]essages"
    "\x1b[s\x1b[20;1Hbottom line\x1b[u <- back";

TEST_F(AnsiE2e, OffByDefaultEscapesAreGlyphsThenAltAInterpretsThem) {
  start();
  EXPECT_EQ(mark(), ' ') << screen();
  ASSERT_TRUE(line_.pty().send("\x1b[1;33mOFF\r\n"));
  EXPECT_TRUE(tmux_.waitFor("\u2190[1;33mOFF")) << screen();

  tmux_.sendKeys({"M-a"});
  EXPECT_TRUE(markIs('A')) << screen();
  ASSERT_TRUE(line_.pty().send(bbsScreen));
  EXPECT_TRUE(tmux_.waitForRow(6, "         [M]essages <- back")) << screen();
  EXPECT_TRUE(tmux_.waitForRow(1, " MAIN MENU")) << screen();
  EXPECT_TRUE(tmux_.waitForRow(5, "         [F]iles")) << screen();
  EXPECT_TRUE(tmux_.waitForRow(20, "bottom line")) << screen();
  EXPECT_EQ(screen().find("OFF"), std::string::npos) << screen();  // ED 2 cleared it
  // The menu's title in bright yellow on blue.
  EXPECT_NE(tmux_.capture(true)[0].find("\x1b[93m\x1b[44m MAIN MENU "), std::string::npos)
      << tmux_.capture(true)[0];

  // On to the VT100: a character in column 80 waits there for the next one.
  tmux_.sendKeys({"M-a"});
  EXPECT_TRUE(markIs('V')) << screen();
  ASSERT_TRUE(line_.pty().send("\x1b[10;80HX\x1b[6n"));
  EXPECT_EQ(line_.lineText(patience, "R"), "\x1b[10;80R");
  tmux_.sendKeys({"M-a"});
  EXPECT_TRUE(markIs(' ')) << screen();
  ASSERT_TRUE(line_.pty().send("\r\x1b[2JAGAIN"));
  EXPECT_TRUE(tmux_.waitFor("\u2190[2JAGAIN")) << screen();
}

TEST_F(AnsiE2e, TheCursorReportAndTheKeysGoToTheLine) {
  start(" --ansi");
  EXPECT_TRUE(markIs('A')) << screen();
  // A BBS's ANSI probe: where is the cursor?
  ASSERT_TRUE(line_.pty().send("\x1b[12;34H\x1b[6n"));
  EXPECT_EQ(line_.lineText(patience, "R"), "\x1b[12;34R");

  tmux_.sendKeys({"Up"});
  EXPECT_EQ(line_.lineText(patience, "A"), "\x1b[A");
  tmux_.sendKeys({"Left"});
  EXPECT_EQ(line_.lineText(patience, "D"), "\x1b[D");
  tmux_.sendKeys({"F1"});  // no text of its own: PF1
  EXPECT_EQ(line_.lineText(patience, "P"), "\x1bOP");
  // Home keeps its command: the summary, nothing on the line.
  tmux_.sendKeys({"Home"});
  EXPECT_TRUE(tmux_.waitFor("Alt-")) << screen();
  EXPECT_EQ(line_.lineText(300ms), "");
}

TEST_F(AnsiE2e, WithTheEmulationOffTheKeysAreTheConsolesOwn) {
  start();
  tmux_.sendKeys({"Up", "Left", "a"});
  EXPECT_EQ(line_.lineText(patience, "a"),
            "\x1d"
            "a");
}

// Through the network modem to a telnet host on loopback: with the emulation on the host
// learns "ANSI" (or "VT100") and 80 x 24, and its cursor probe is answered; off, both options are
// refused as before.
class AnsiTelnetE2e : public ProgramInTmux {
 protected:
  // Dials the host and asks TERMINAL-TYPE and NAWS; the first `count` bytes the program
  // answered.
  std::string negotiate(const std::string& arguments, std::size_t count) {
    using namespace ::telvaro::telnet;
    startTerminal(programBinary().string() + arguments);
    typeLine("ATDT 127.0.0.1:" + std::to_string(server_.port()));
    remote_ = server_.accept();
    if (!remote_) return "no call";
    loopback::sendAll(remote_.get(),
                      loopback::bytesOf({iac, doCmd, terminalType, iac, sb, terminalType, 1, iac,
                                         se, iac, doCmd, windowSize}));
    return loopback::receiveBytes(remote_.get(), count);
  }

  loopback::TestServer server_;
  UniqueFd remote_;
};

TEST_F(AnsiTelnetE2e, TheHostLearnsAnsiAndTheWindowWhileTheEmulationIsOn) {
  using namespace ::telvaro::telnet;
  const std::string expected =
      loopback::bytesOf({iac, will, terminalType, iac, sb, terminalType, 0}) + "ANSI" +
      loopback::bytesOf(
          {iac, se, iac, will, windowSize, iac, sb, windowSize, 0, 80, 0, 24, iac, se});
  EXPECT_EQ(negotiate(" --ansi", expected.size()), expected) << screen();
  loopback::sendAll(remote_.get(), "\x1b[2J\x1b[3;7H\x1b[6n");
  EXPECT_EQ(loopback::receiveBytes(remote_.get(), 6), "\x1b[3;7R");
}

TEST_F(AnsiTelnetE2e, AsAVt100TheHostLearnsVt100) {
  using namespace ::telvaro::telnet;
  const std::string expected =
      loopback::bytesOf({iac, will, terminalType, iac, sb, terminalType, 0}) + "VT100" +
      loopback::bytesOf(
          {iac, se, iac, will, windowSize, iac, sb, windowSize, 0, 80, 0, 24, iac, se});
  EXPECT_EQ(negotiate(" --ansi=vt100", expected.size()), expected) << screen();
}

TEST_F(AnsiTelnetE2e, OffTheOptionsAreRefusedAsBefore) {
  using namespace ::telvaro::telnet;
  const std::string expected = loopback::bytesOf({iac, wont, terminalType, iac, wont, windowSize});
  EXPECT_EQ(negotiate("", expected.size()), expected) << screen();
}

}  // namespace
}  // namespace telvaro::test

// Home, the command summary, in the running program: the box over the right half of the
// terminal, drawn without scrolling and written over by what arrives later.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "support/scenario.h"

namespace telvaro::test {
namespace {

// Columns 39 to 80.
std::string right(const Scenario& s, int r) {
  return s.program.screen.rowText(r).substr(38);
}

const std::string expectedBox[] = {
    "\xd5" + std::string(38, '\xcd') + "\xb8",
    "\xb3  ===TELVARO III  COMMAND SUMMARY===  \xb3",
    "\xc3" + std::string(38, '\xc4') + "\xb4",
    "\xb3  PrtSc = print screen contents       \xb3",
    "\xb3  ^PgUp = continuous printout         \xb3",
    "\xb3  Alt-R =  Receive a file  (or PgDn)  \xb3",
    "\xb3         (Display avail. disk space)  \xb3",
    "\xb3  Alt-T =  Transmit a file  (or PgUp) \xb3",
    "\xb3 transmit: pacing '=p'  binary '=b'   \xb3",
    "\xb3tran/recv: XMODEM '=x'                \xb3",
    "\xb3  Alt-V =  View file   Alt-Y = delete \xb3",
    "\xb3  Alt-D =  Dialing directory          \xb3",
    "\xb3  Alt-Q =  redial last number         \xb3",
    "\xb3  Alt-K =  set/clear Func keys (Alt-J)\xb3",
    "\xb3  Alt-=    set/clear temp Alt keys    \xb3",
    "\xb3 Alt-E = Echo toggle  Alt-M = Message \xb3",
    "\xb3 Alt-S = Screendump   Alt-C = Clearsc \xb3",
    "\xb3  Alt-P =  communications Parameters  \xb3",
    "\xb3  Alt-F =  set program deFaults       \xb3",
    "\xb3  Alt-L =  change Logged drive        \xb3",
    "\xb3  Alt-W =  set margin Width alarm     \xb3",
    "\xb3  Alt-Z =  elapsed time/current call  \xb3",
    "\xb3  Alt-X =  eXit to DOS                \xb3",
    // The break key has no row of its own: the bottom edge carries it.
    "\xc0"
    "Ctrl-End = send sustained Break signal\xd9",
};

// Home twice draws the same box over itself; nothing scrolls, row 25 and the terminal's
// text beside the box stay, the cursor goes back and no key is awaited.
TEST(CommandSummary, BoxOverTheRightHalf) {
  Scenario s;
  s.startTerminal();
  s.remote(2, "hello");
  s.press(5, key::home);
  s.press(6, key::home);
  s.type(7, "AT");
  s.run();
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(right(s, r), expectedBox[r - 1] + "  ") << "row " << r;
  EXPECT_EQ(s.left(1), "===Proceed ...");
  EXPECT_EQ(s.left(2), "hello");
  EXPECT_EQ(s.row(25), " " + std::string(helpText));
  for (int r = 1; r <= 24; ++r)
    for (int c = 39; c <= 78; ++c) EXPECT_EQ(s.program.screen.cell(r, c).attr, 0x07);
  EXPECT_EQ(s.program.screen.row(), 2);
  EXPECT_EQ(s.program.screen.column(), 6);
  EXPECT_EQ(s.sentAfterSetup(), "AT") << "the terminal went on at once";
  EXPECT_EQ(s.beeps(), 0);
}

// Text from the line writes over the box where it goes; the rest of the box stays.
TEST(CommandSummary, LaterTextWritesOverIt) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::home);
  s.remote(6, std::string(79, 'z') + "\r\nnext");
  s.run();
  EXPECT_EQ(s.row(2), std::string(79, 'z'));
  EXPECT_EQ(s.left(3), "next");
  EXPECT_EQ(right(s, 3), expectedBox[2] + "  ");
  EXPECT_EQ(right(s, 4), expectedBox[3] + "  ");
}

}  // namespace
}  // namespace telvaro::test

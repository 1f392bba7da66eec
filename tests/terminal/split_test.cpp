// Split-screen operation: typed text collected on row 25 and sent a line at a time,
// received text going on above.
#include "terminal/split.h"

#include <gtest/gtest.h>

#include "support/scenario.h"

namespace telvaro::test {
namespace {

TEST(SplitScreen, TypedLineGoesOutWholeOnEnter) {
  Scenario s;
  s.startTerminal();
  s.press(2, key::ctrlHome);
  std::string sentBeforeEnter;
  s.type(10, "abc");
  s.at(15, [&] { sentBeforeEnter = s.sentAfterSetup(); });
  s.type(20, "\r");
  s.run();
  EXPECT_EQ(sentBeforeEnter, "");
  EXPECT_EQ(s.sentAfterSetup(), "abc\r");
  EXPECT_EQ(s.row(25), "");  // the typing line is cleared
  EXPECT_NE(s.screenText().find("===Split Screen Operation On"), std::string::npos);
}

TEST(SplitScreen, EscapeClearsAndSendsNothing) {
  Scenario s;
  s.startTerminal();
  s.press(2, key::ctrlHome);
  s.type(10, "abc\x1b");
  s.run();
  EXPECT_EQ(s.sentAfterSetup(), "");
  EXPECT_EQ(s.row(25), "");
  EXPECT_EQ(s.program.term.typingColumn, 1);
}

TEST(SplitScreen, BackspaceEditsAndDoesNothingAtColumnOne) {
  struct Case {
    const char* name;
    std::string typed, sent;
  } cases[] = {
      {"edits", "\bab\bc\r", "ac\r"},
      // 79 characters take the typing column back to 1, where backspace removes nothing.
      {"after a wrap", std::string(79, 'x') + "\b\r", std::string(79, 'x') + "\r"},
  };
  for (const Case& c : cases) {
    Scenario s;
    s.startTerminal();
    s.press(2, key::ctrlHome);
    s.type(10, c.typed);
    s.run();
    EXPECT_EQ(s.sentAfterSetup(), c.sent) << c.name;
  }
}

TEST(SplitScreen, TypingLineWrapsOntoItselfAndSendsEverything) {
  Scenario s;
  s.startTerminal();
  s.press(2, key::ctrlHome);
  std::string line = std::string(79, 'x') + "yz";
  s.type(10, line);
  std::string row25;
  // The width alarm beeps (4 ticks each) on ten of these keys.
  s.at(90, [&] { row25 = s.row(25); });
  s.type(100, "\r");
  s.run();
  EXPECT_EQ(row25.substr(0, 2), "yz");
  EXPECT_EQ(s.sentAfterSetup(), line + "\r");
}

TEST(SplitScreen, ReceivedTextGoesOnAboveAndTheCursorReturnsToTheTypingLine) {
  Scenario s;
  s.startTerminal();
  s.press(2, key::ctrlHome);
  s.type(10, "ab");
  s.remote(15, "from the remote\r\n");
  s.run();
  EXPECT_NE(s.screenText().find("\nfrom the remote"), std::string::npos);
  EXPECT_EQ(s.program.screen.row(), 25);
  EXPECT_EQ(s.program.screen.column(), 3);
  EXPECT_EQ(s.row(25).substr(0, 2), "ab");
}

TEST(SplitScreen, SwitchingOffDropsTheHalfTypedLine) {
  Scenario s;
  s.startTerminal();
  s.press(2, key::ctrlHome);
  std::string onRow;
  s.at(8, [&] { onRow = s.left(3); });  // after the beep
  s.type(10, "half");
  s.press(20, key::ctrlHome);
  s.run();
  EXPECT_EQ(onRow, "===Split Screen Operation On");
  EXPECT_FALSE(s.program.term.splitScreenOn);
  EXPECT_EQ(s.program.term.typedLine, "");
  EXPECT_EQ(s.sentAfterSetup(), "");
  // The command key saved the cursor on the typing line, so that is where switching off
  // goes on from: two new lines, the message, a new line, and the new line from row 25
  // scroll rows 1 to 24 five times in all.
  const char* rows[] = {"===Split Screen Operation Off", "", "", ""};
  for (int r = 21; r <= 24; ++r) EXPECT_EQ(s.left(r), rows[r - 21]) << "row " << r;
  EXPECT_EQ(s.program.screen.row(), 24);
  EXPECT_EQ(s.program.screen.column(), 1);
  EXPECT_EQ(s.row(25), "");
}

}  // namespace
}  // namespace telvaro::test

// The shared prompts and status operations, called directly on a program with the
// built-in defaults.
#include "core/console.h"

#include <gtest/gtest.h>

#include "support/scenario.h"

namespace telvaro::test {
namespace {

// The text that is returned and the text on the screen need separate fields: code 31 comes back
// unchanged but is shown as "_", 31 + 64 = 95.
struct InputCase {
  const char* name;
  int maxLength;
  std::vector<KeyValue> keys;
  std::string result;
  std::string shown;  // row 1 from column 1
  int beeps;
};

// Extended keys are not all alike: 59 beeps and adds nothing, while 3 is stored as a single NUL
// and shown as "@", 0 + 64. A backspace beeps only when there is nothing to erase.
TEST(ReadInputLine, EditsAndStores) {
  const InputCase cases[] = {
      {"plain", 0, {"a", "b", "\r"}, "ab", "ab", 0},
      {"fourth character refused", 3, {"a", "b", "c", "d", "\r"}, "abc", "abc", 1},
      {"backspace on empty beeps", 0, {"\b", "x", "\r"}, "x", "x", 1},
      {"backspace erases", 0, {"a", "b", "\b", "c", "\r"}, "ac", "ac", 0},
      {"backspace on a full line", 3, {"a", "b", "c", "\b", "d", "\r"}, "abd", "abd", 0},
      {"control shown plus 64", 0, {"\x01", "\r"}, "\x01", "A", 0},
      {"code 31 shown as underscore", 0, {"\x1f", "\r"}, "\x1f", "_", 0},
      {"escape shown as its glyph", 0, {"\x1b", "\r"}, "\x1b", "\x1b", 0},
      {"substitute stores a carriage return", 0, {"A", "}", "\r"}, "A\r", "A}", 0},
      {"extended key beeps", 0, {extended(59), "z", "\r"}, "z", "z", 1},
      {"NUL combination", 0, {extended(3), "\r"}, std::string(1, '\0'), "@", 0},
  };
  for (const auto& c : cases) {
    Scenario s;
    s.useBuiltInDefaults();
    // The keys are queued before the read starts, and the final carriage return is what lets it
    // finish.
    for (const auto& k : c.keys) s.keyboard.push(k);
    std::string result = readInputLine(s.program, c.maxLength);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(s.row(1), c.shown) << c.name;
    EXPECT_EQ(s.beeps(), c.beeps) << c.name;
  }
}

TEST(ReadInputLine, ControlCharactersShowHighlighted) {
  Scenario s;
  s.useBuiltInDefaults();
  for (KeyValue k : {KeyValue("\x01"), KeyValue("\x1f"), KeyValue(" "), KeyValue("\r")})
    s.keyboard.push(k);
  readInputLine(s.program, 0);
  // Codes 1 and 31 get the intensity bit, 0x07 + 0x08 = 0x0F, and the blank after them shows that
  // the highlight is switched off again.
  EXPECT_EQ(s.program.screen.cell(1, 1).attr, 0x0F);
  EXPECT_EQ(s.program.screen.cell(1, 2).attr, 0x0F);
  EXPECT_EQ(s.program.screen.cell(1, 3).attr, 0x07);
}

TEST(ReadKey, ExtendedKeyGivesZeroThenItsCode) {
  Scenario s;
  // A single push must satisfy two reads: first the zero that announces an extended key, then its
  // code.
  s.keyboard.push(extended(45));
  EXPECT_EQ(readKey(s.program), '\0');
  EXPECT_EQ(readKey(s.program), 45);
}

// Row 25, column 80: a character there would scroll the screen. Nothing writes it, not
// even its colour.
constexpr Cell lastCell{'#', 0x4E};

TEST(StatusLine, KeepsSeventyEightCharactersAndTheCursor) {
  Scenario s;
  s.useBuiltInDefaults();
  s.program.screen.cell(25, 80) = lastCell;
  // A position away from row 25 shows that the cursor is put back after the status is written.
  locate(s.program, 7, 9);
  showStatusLine(s.program, std::string(100, 'x'));
  EXPECT_EQ(s.program.term.statusText, std::string(78, 'x'));
  EXPECT_EQ(s.row(25), "\x10" + std::string(78, 'x') + "#");
  EXPECT_EQ(s.program.screen.cell(25, 1).attr, 0x0F);
  EXPECT_EQ(s.program.screen.cell(25, 2).attr, 0x70);
  EXPECT_EQ(s.program.screen.cell(25, 80), lastCell);
  EXPECT_EQ(s.program.screen.row(), 7);
  EXPECT_EQ(s.program.screen.column(), 9);
}

TEST(HelpLine, ReverseVideoOrBlank) {
  Scenario s;
  s.useBuiltInDefaults();
  // The help line ends by placing the cursor here, so the test chooses a position it can
  // recognise.
  s.program.term.savedRow = 3;
  s.program.term.savedColumn = 4;
  s.program.screen.cell(25, 80) = lastCell;
  showHelpLine(s.program);
  EXPECT_EQ(s.row(25).substr(0, 79), " " + std::string(helpText));
  EXPECT_EQ(s.program.screen.cell(25, 80), lastCell);
  EXPECT_EQ(s.program.screen.cell(25, 2).attr, 0x70);
  EXPECT_EQ(s.program.screen.row(), 3);
  EXPECT_EQ(s.program.screen.column(), 4);
  // The second call must remove the help text already on the row, again without touching column
  // 80.
  s.program.settings.line25Help = false;
  showHelpLine(s.program);
  EXPECT_EQ(s.row(25), std::string(79, ' ') + "#");
  EXPECT_EQ(s.program.screen.cell(25, 80), lastCell);
}

TEST(MarkedStatus, HighlightedAtTheCursorWithoutNewLine) {
  Scenario s;
  s.useBuiltInDefaults();
  locate(s.program, 5, 1);
  // The text takes 12 columns with its marks, so the empty status that follows starts in column 13
  // of the same row.
  showMarkedStatus(s.program, "OVERFLOW");
  showMarkedStatus(s.program, "");
  EXPECT_EQ(s.row(5), "<<OVERFLOW>><<>>");
  EXPECT_EQ(s.program.screen.cell(5, 3).attr, 0x0F);
  EXPECT_EQ(s.program.screen.row(), 5);
  EXPECT_EQ(s.program.screen.attribute(), 0x07);
}

TEST(EraseLeft, AtColumnOneBlanksTheRowAbove) {
  Scenario s;
  s.useBuiltInDefaults();
  locate(s.program, 3, 80);
  // The character in the last column pushes the cursor to the start of row 4, which is the
  // position this test needs.
  print(s.program, "Z");
  ASSERT_EQ(s.program.screen.row(), 4);
  eraseLeft(s.program);
  EXPECT_EQ(s.row(3), "");
  EXPECT_EQ(s.program.screen.row(), 3);
  EXPECT_EQ(s.program.screen.column(), 80);
}

TEST(ToUpperCase, OnlyAsciiLetters) {
  // "{" is the code after "z", and the next two lie outside ASCII; a capital "Q" must also stay as
  // it is.
  std::string text = "abz{\x81\xe1Q";
  toUpperCase(text);
  EXPECT_EQ(text, "ABZ{\x81\xe1Q");
}

TEST(NumberText, BlankBeforeAndAfter) {
  // A number that is not negative gets a blank in place of the sign, so 7 takes three characters,
  // as -3 does.
  EXPECT_EQ(numberText(7), " 7 ");
  EXPECT_EQ(numberText(-3), "-3 ");
}

}  // namespace
}  // namespace telvaro::test

// The shared prompts and status operations, called directly on a program with the
// built-in defaults.
#include "console/console.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/scenario.h"

namespace telvaro::test {
namespace {

// A maxLength of 0 sets no limit in these cases. Result and shown text are separate because
// control characters differ: code 1 is stored unchanged but appears as "A", 1 + 64 = 65.
struct InputCase {
  const char* name;
  int maxLength;
  std::vector<KeyValue> keys;
  std::string result;
  std::string shown;  // row 1 from column 1
  int beeps;
};

// The carriage return that ends each key list finishes the line and is not part of the result.
// With a limit of 3, "d" after "abc" beeps and is dropped, but a backspace first frees a place, so
// the line becomes "abd". The NUL case builds its result with std::string(1, '\0') because a plain
// "\0" literal would convert to an empty string.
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
      {"extended key beeps", 0, {extended(key::f1), "z", "\r"}, "z", "z", 1},
      {"NUL combination", 0, {extended(key::nul), "\r"}, std::string(1, '\0'), "@", 0},
  };
  for (const auto& c : cases) {
    // A new scenario for each case starts with a clear row 1 and its own beep count, so nothing
    // carries over from the case before.
    Scenario s;
    s.useBuiltInDefaults();
    for (const auto& k : c.keys) s.keyboard.push(k);
    std::string result = readInputLine(s.program, c.maxLength);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(s.row(1), c.shown) << c.name;
    EXPECT_EQ(s.beeps(), c.beeps) << c.name;
  }
}

// Characters a caller cannot store are refused as they are typed, after the stand-in
// became a carriage return.
TEST(ReadInputLine, RefusedCharactersBeep) {
  Scenario s;
  s.useBuiltInDefaults();
  // The quote and code 26 are in the refused set, so each beeps and leaves no trace on the row:
  // two beeps, "ab" kept. The closing brace passes because it is stored as a carriage return,
  // which this first call does not refuse.
  for (KeyValue k : {"a", "\"", "b", "\x1a", "}", "\r"}) s.keyboard.push(k);
  EXPECT_EQ(readInputLine(s.program, 0, "\"\x1a"), "ab\r");
  EXPECT_EQ(s.row(1), "ab}");
  EXPECT_EQ(s.beeps(), 2);
  s.keyboard.push("}");
  s.keyboard.push("\r");
  EXPECT_EQ(readInputLine(s.program, 0, "\r"), "") << "the stand-in refused as what it stores";
}

TEST(ReadInputLine, ControlCharactersShowHighlighted) {
  Scenario s;
  s.useBuiltInDefaults();
  for (KeyValue k : {KeyValue("\x01"), KeyValue("\x1f"), KeyValue(" "), KeyValue("\r")})
    s.keyboard.push(k);
  readInputLine(s.program, 0);
  // 0x0F is the normal 0x07 with the intensity bit 0x08 added. Codes 31 and 32 test the border: 31
  // is still highlighted, the blank is not.
  EXPECT_EQ(s.program.screen.cell(1, 1).attr, 0x0F);
  EXPECT_EQ(s.program.screen.cell(1, 2).attr, 0x0F);
  EXPECT_EQ(s.program.screen.cell(1, 3).attr, 0x07);
}

TEST(ReadKey, ExtendedKeyGivesZeroThenItsCode) {
  Scenario s;
  // One pushed key feeds both reads below, so a caller that gets '\0' must read again to learn
  // which key it was.
  s.keyboard.push(extended(key::altX));
  EXPECT_EQ(readKey(s.program), '\0');
  EXPECT_EQ(readKey(s.program), key::altX);
}

// A question answered by an extended key takes the whole key: the next read is a new key.
TEST(ReadKey, AReplyTakesTheWholeKey) {
  Scenario s;
  s.keyboard.push(extended(key::f1));
  s.keyboard.push("y");
  EXPECT_EQ(readReply(s.program), '\0');
  // If the code of F1 were still waiting, this read would return it instead of the answer. Replies
  // also come back in upper case.
  EXPECT_EQ(readReply(s.program), 'Y');
}

// Row 25, column 80: a character there would scroll the screen. Nothing writes it, not
// even its colour.
constexpr Cell lastCell{'#', 0x4E};

TEST(StatusLine, KeepsSeventyEightCharactersAndTheCursor) {
  Scenario s;
  s.useBuiltInDefaults();
  // The marker differs from a blank cell in both character and colour, so a write of either one
  // would be noticed.
  s.program.screen.cell(25, 80) = lastCell;
  locate(s.program, 7, 9);
  // The 100 characters are cut to 78: with the arrow in column 1 they fill columns 1 to 79, and
  // the marker makes up the 80 compared below.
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
  // Unlike the status line, which returns the cursor to where it stood, the help line leaves it at
  // the saved terminal position, so that position is set first.
  s.program.term.savedRow = 3;
  s.program.term.savedColumn = 4;
  s.program.screen.cell(25, 80) = lastCell;
  showHelpLine(s.program);
  EXPECT_EQ(s.row(25).substr(0, 79), " " + std::string(helpText));
  EXPECT_EQ(s.program.screen.cell(25, 80), lastCell);
  EXPECT_EQ(s.program.screen.cell(25, 2).attr, 0x70);
  EXPECT_EQ(s.program.screen.row(), 3);
  EXPECT_EQ(s.program.screen.column(), 4);
  // With the setting off, the call still has work to do: it must blank the help text left in
  // columns 1 to 79.
  s.program.settings.line25Help = false;
  showHelpLine(s.program);
  EXPECT_EQ(s.row(25), std::string(79, ' ') + "#");
  EXPECT_EQ(s.program.screen.cell(25, 80), lastCell);
}

TEST(MarkedStatus, HighlightedAtTheCursorWithoutNewLine) {
  Scenario s;
  s.useBuiltInDefaults();
  locate(s.program, 5, 1);
  showMarkedStatus(s.program, "OVERFLOW");
  // An empty text still prints its marks, and they follow the first status directly because
  // neither call moves to a new row.
  showMarkedStatus(s.program, "");
  EXPECT_EQ(s.row(5), "<<OVERFLOW>><<>>");
  EXPECT_EQ(s.program.screen.cell(5, 3).attr, 0x0F);
  EXPECT_EQ(s.program.screen.row(), 5);
  EXPECT_EQ(s.program.screen.attribute(), 0x07);
}

TEST(EraseLeft, AtColumnOneBlanksTheRowAbove) {
  Scenario s;
  s.useBuiltInDefaults();
  // Printing in column 80 wraps the cursor to row 4, column 1. The ASSERT stops the test if that
  // fails, since the erase would then start from the wrong place.
  locate(s.program, 3, 80);
  print(s.program, "Z");
  ASSERT_EQ(s.program.screen.row(), 4);
  eraseLeft(s.program);
  EXPECT_EQ(s.row(3), "");
  EXPECT_EQ(s.program.screen.row(), 3);
  EXPECT_EQ(s.program.screen.column(), 80);
}

TEST(ScreenHelpers, PositionsBoxesAndAreas) {
  Scenario s;
  s.useBuiltInDefaults();
  Program& p = s.program;
  // The width counts only the inside: 38 columns plus two edges make 40, filling columns 39 to 78
  // and leaving the cursor at 79.
  printAt(p, 2, 39, boxLine('\xb3', "  Elapsed", 38, '\xb3'));
  EXPECT_EQ(s.row(2), std::string(38, ' ') + "\xb3  Elapsed" + std::string(29, ' ') + "\xb3");
  EXPECT_EQ(boxLine('[', "cut to four", 4, ']'), "[cut ]");
  EXPECT_EQ(p.screen.column(), 79);

  // Filling the whole screen makes each blanked cell visible and shows that the neighbours of a
  // cleared area survive.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) p.screen.put(r, c, 'x');
  locate(p, 7, 7);
  // The arguments are top row, left column, number of rows and number of columns. Here rows 3 and
  // 4 lose columns 10 to 14: 9 + 5 + 66 = 80.
  clearArea(p, 3, 10, 2, 5);
  EXPECT_EQ(s.row(2), std::string(80, 'x'));
  EXPECT_EQ(s.row(3), std::string(9, 'x') + "     " + std::string(66, 'x'));
  EXPECT_EQ(s.row(4), s.row(3));
  EXPECT_EQ(s.row(5), std::string(80, 'x'));
  EXPECT_EQ(p.screen.row(), 7) << "the cursor stays";
  // Five rows from row 24 would reach row 28, so the area has to stop at row 25, and there at
  // column 79.
  clearArea(p, 24, 1, 5, 80);
  EXPECT_EQ(s.row(24), "");
  EXPECT_EQ(p.screen.rowText(25), std::string(79, ' ') + "x") << "row 25, column 80 untouched";
}

TEST(ScreenHelpers, ControlTextShowsTheSubstituteAndHighlights) {
  // A control character is shown as its code plus 64, highlighted: escape gives 27 + 64 = 91, "[",
  // unlike in readInputLine, which shows its glyph. A carriage return appears as the substitute in
  // normal colour if there is one, otherwise as a highlighted "M", 13 + 64 = 77.
  struct Case {
    const char* what;
    std::string text, substitute;
    std::size_t limit;
    std::string shown;
    std::vector<int> highlighted;  // columns
  } cases[] = {
      {"plain", "ATZ", "}", 33, "ATZ", {}},
      {"carriage return as the substitute", "ATZ\r", "}", 33, "ATZ}", {}},
      {"no substitute: a highlighted M", "A\r", "", 33, "AM", {2}},
      {"escape and NUL", "\x1b\x01", "}", 33, "[A", {1, 2}},
      {"cut to the limit", std::string(40, 'k'), "}", 33, std::string(33, 'k'), {}},
      {"code page 437 letters as themselves", "\x84\xff", "}", 33, "\x84\xff", {}},
  };
  for (const Case& c : cases) {
    Scenario s;
    s.useBuiltInDefaults();
    s.program.settings.crSubstitute = c.substitute;
    locate(s.program, 1, 1);
    showControlText(s.program, c.text, c.limit);
    EXPECT_EQ(s.row(1), c.shown) << c.what;
    for (int column = 1; column <= static_cast<int>(c.shown.size()); ++column) {
      const bool high =
          std::find(c.highlighted.begin(), c.highlighted.end(), column) != c.highlighted.end();
      EXPECT_EQ(s.program.screen.cell(1, column).attr, high ? 0x0F : 0x07)
          << c.what << " column " << column;
    }
    EXPECT_EQ(s.program.screen.attribute(), 0x07) << c.what;
  }
}

// The defaults table highlights a carriage return like any other control character.
TEST(ScreenHelpers, ControlTextCanHighlightCarriageReturns) {
  Scenario s;
  s.useBuiltInDefaults();
  // The built-in defaults have a substitute, yet this mode passes over it and shows "M". The npos
  // limit leaves the text uncut.
  showControlText(s.program, "A\rB", std::string_view::npos, CrShown::Highlighted);
  EXPECT_EQ(s.row(1), "AMB");
  EXPECT_EQ(s.program.screen.cell(1, 2).attr, 0x0F);
}

// In reverse video the highlight stands on the foreground colour, as row 25 shows keys.
TEST(ScreenHelpers, ControlTextHighlightKeepsTheBackgroundInUse) {
  Scenario s;
  s.useBuiltInDefaults();
  reverseColours(s.program);
  showControlText(s.program, "a\x02");
  EXPECT_EQ(s.program.screen.cell(1, 1).attr, 0x70);
  // The background 7 stays and only the foreground turns from 0 to 15. A fixed 0x0F would put a
  // black gap in the reversed text.
  EXPECT_EQ(s.program.screen.cell(1, 2).attr, 0x7F);
}

TEST(FieldEntry, EmptyKeepsABlankClearsEscLeaves) {
  // Kept and Escaped both return the old value, so a caller must look at the kind to tell them
  // apart. A lone blank is the way to empty a field, because Enter alone keeps it. The width of 4
  // drops the "e" of "abcde".
  struct Case {
    std::vector<KeyValue> keys;
    FieldAnswer::Kind kind;
    std::string value;
  } cases[] = {
      {{"\r"}, FieldAnswer::Kept, "old"},
      {{" ", "\r"}, FieldAnswer::Cleared, ""},
      {{"\x1b", "\r"}, FieldAnswer::Escaped, "old"},
      {{"n", "e", "w", "\r"}, FieldAnswer::Entered, "new"},
      {{"a", "b", "c", "d", "e", "\r"}, FieldAnswer::Entered, "abcd"},
      {{"}", "\r"}, FieldAnswer::Entered, "\r"},
  };
  for (const Case& c : cases) {
    Scenario s;
    s.useBuiltInDefaults();
    for (const KeyValue& k : c.keys) s.keyboard.push(k);
    FieldAnswer answer = askField(s.program, 22, 17, 4, "old");
    EXPECT_EQ(answer.kind, c.kind) << c.keys.size();
    EXPECT_EQ(answer.value, c.value) << c.keys.size();
    EXPECT_TRUE(s.program.screen.cursorVisible());
  }
}

TEST(FieldEntry, LinesAndYesNoAnswersAtAPosition) {
  // Only "y" or "Y" means yes. The empty answer applies to Enter alone: "n" and "x" give no even
  // where it is true.
  struct Case {
    std::string typed;
    bool emptyAnswer, yes;
  } cases[] = {{"y\r", false, true}, {"Y\r", false, true}, {"\r", true, true},
               {"\r", false, false}, {"n\r", true, false}, {"x\r", true, false}};
  for (const Case& c : cases) {
    Scenario s;
    s.useBuiltInDefaults();
    for (char k : c.typed) s.keyboard.push(KeyValue(1, k));
    EXPECT_EQ(askYesNo(s.program, 22, 37, c.emptyAnswer), c.yes) << c.typed;
    // For Enter alone there is no typed character to find on the screen.
    if (c.typed.size() > 1) {
      EXPECT_EQ(s.program.screen.cell(22, 37).ch, c.typed[0]);
    }
  }
  Scenario s;
  s.useBuiltInDefaults();
  for (char k : std::string("ab\r")) s.keyboard.push(KeyValue(1, k));
  // The last argument turns the returned text into capitals, while the row keeps the letters as
  // typed.
  EXPECT_EQ(askLine(s.program, 21, 20, 2, true), "AB");
  EXPECT_EQ(s.row(21), std::string(19, ' ') + "ab");
}

// The ten fields of row 25: a digit, then seven positions in reverse video (six for the
// last one, so that column 80 is never written).
TEST(Row25, TemporaryAltKeysInTheirFields) {
  Scenario s;
  s.useBuiltInDefaults();
  TempAltKeys& keys = s.program.commands.tempKeys;
  // The slots are numbered from 1, and slot 10 appears under the digit 0.
  keys.text[3] = "ATDT";
  keys.text[1] = "A\rB\x1b";
  keys.text[10] = "0123456789";
  s.program.term.savedRow = 4;
  s.program.term.savedColumn = 5;
  showTempAltKeys(s.program);
  // Nine fields of 8 columns take 72, and the last takes 1 + 6, which makes 79. Slot 10 is
  // therefore cut to "012345", and the carriage return and Esc of slot 1 appear as "}" and "[".
  const std::string expected =
      "1A}B[   2       3ATDT   4       5       6       7       8       9"
      "       0012345";
  EXPECT_EQ(s.program.screen.rowText(25), expected + " ");
  EXPECT_EQ(s.program.screen.cell(25, 1).attr, 0x07);
  EXPECT_EQ(s.program.screen.cell(25, 2).attr, 0x70);
  EXPECT_EQ(s.program.screen.cell(25, 5).attr, 0x7F) << "Esc highlighted on the foreground";
  EXPECT_EQ(s.program.screen.cell(25, 79).attr, 0x70);
  EXPECT_EQ(s.program.screen.cell(25, 80).attr, 0x07) << "column 80 never written";
  EXPECT_EQ(s.program.screen.row(), 4);
  EXPECT_EQ(s.program.screen.column(), 5);
}

TEST(TextHelpers, CaseOfAsciiLettersOnly) {
  EXPECT_TRUE(sameIgnoringCase("News.Txt", "NEWS.TXT"));
  EXPECT_FALSE(sameIgnoringCase("\x84", "\x8e"));  // a-umlaut and A-umlaut stay apart
  EXPECT_FALSE(sameIgnoringCase("ab", "abc"));
  EXPECT_EQ(upperCased("lpt1:"), "LPT1:");
  EXPECT_EQ(lowerCased("COM1:\x8e"), "com1:\x8e");
  // The width is exact in both directions: short text is filled with blanks, long text is cut.
  EXPECT_EQ(padded("abc", 5), "abc  ");
  EXPECT_EQ(padded("abcdef", 2), "ab");
}

TEST(ToUpperCase, OnlyAsciiLetters) {
  // The brace comes directly after "z" in ASCII, so it catches a range that runs one too far. The
  // two codes above 127 must pass unchanged.
  std::string text = "abz{\x81\xe1Q";
  toUpperCase(text);
  EXPECT_EQ(text, "ABZ{\x81\xe1Q");
}

TEST(NumberText, BlankBeforeAndAfter) {
  // The leading blank stands where a minus sign would go, so zero has one and -3 does not. The
  // trailing blank is there for both.
  EXPECT_EQ(numberText(7), " 7 ");
  EXPECT_EQ(numberText(-3), "-3 ");
  EXPECT_EQ(numberText(0), " 0 ");
  // Free space of a large drive: plain digits, never an exponent.
  EXPECT_EQ(numberText(123456789012345), " 123456789012345 ");
}

}  // namespace
}  // namespace telvaro::test

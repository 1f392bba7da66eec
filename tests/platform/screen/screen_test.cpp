// The character writer and scrolling of the 80 x 25 model.
#include "platform/screen/screen.h"

#include <gtest/gtest.h>

namespace telvaro {
namespace {

// Bytes go through one at a time, cast so that codes above 127 stay positive. Taking a string_view
// keeps the length of a std::string, so an embedded zero byte is written too. The bell result of
// each write is dropped.
void write(Screen& s, std::string_view text) {
  for (char c : text) s.write(static_cast<std::uint8_t>(c));
}

// On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is erased
// and the result is empty.
std::string trimmed(const Screen& s, int row) {
  std::string t = s.rowText(row);
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

struct Position {
  int row, column;
};

struct WriterCase {
  const char* name;
  Position start;
  std::string text;
  Position end;
};

TEST(ScreenWriter, MovesTheCursorAsTheConsoleDoes) {
  // The tab cases follow stops at columns 1, 9, 17 and so on up to 73. Column 72 still reaches 73,
  // but from 73 onwards the next stop would be 81, past the row, so the cursor goes to column 1 of
  // the next row.
  const WriterCase cases[] = {
      {"glyph", {1, 1}, "A", {1, 2}},
      {"carriage return", {3, 40}, "\r", {4, 1}},
      {"line feed", {3, 40}, "\n", {4, 1}},
      {"wrap after column 80", {1, 80}, "x", {2, 1}},
      {"right 28 wraps", {5, 80}, "\x1c", {6, 1}},
      {"left 29", {5, 10}, "\x1d", {5, 9}},
      {"left 29 from column 1", {5, 1}, "\x1d", {4, 80}},
      {"left 29 at home stays", {1, 1}, "\x1d", {1, 1}},
      {"tab from column 1", {1, 1}, "\t", {1, 9}},
      {"tab from column 9", {1, 9}, "\t", {1, 17}},
      {"tab from column 72", {1, 72}, "\t", {1, 73}},
      {"tab from column 73 ends the row", {1, 73}, "\t", {2, 1}},
      {"tab from column 75 ends the row", {1, 75}, "\t", {2, 1}},
      {"tab from column 80 ends the row", {1, 80}, "\t", {2, 1}},
      {"tab ending row 24 scrolls", {24, 73}, "\t", {24, 1}},
      {"bell writes nothing", {2, 2}, "\a", {2, 2}},
      {"form feed homes", {9, 9}, "\f", {1, 1}},
      {"escape is a glyph", {1, 1}, "\x1b[2J", {1, 5}},
      {"new line on row 25 goes to row 24", {25, 3}, "\r", {24, 1}},
  };
  for (const auto& c : cases) {
    // A new screen for each case keeps a scroll or clear in one from affecting the next.
    Screen s;
    s.moveTo(c.start.row, c.start.column);
    write(s, c.text);
    EXPECT_EQ(s.row(), c.end.row) << c.name;
    EXPECT_EQ(s.column(), c.end.column) << c.name;
  }
}

TEST(ScreenWriter, ShowsEveryOtherCodeAsItsGlyph) {
  Screen s;
  std::string codes;
  // The codes are appended one by one because a zero in a C string would end it early.
  for (int c : {0, 1, 6, 8, 11, 14, 27, 30, 31, 127, 255}) codes.push_back(static_cast<char>(c));
  write(s, codes);
  EXPECT_EQ(s.rowText(1).substr(0, codes.size()), codes);
}

TEST(ScreenWriter, BellIsReported) {
  Screen s;
  EXPECT_TRUE(s.write(7));
  EXPECT_FALSE(s.write('a'));
}

TEST(ScreenWriter, ScrollsRowsOneToTwentyFourAndKeepsRowTwentyFive) {
  Screen s;
  s.moveTo(25, 1);
  write(s, "help");
  for (int r = 1; r <= 24; ++r) {
    s.moveTo(r, 1);
    write(s, "row" + std::to_string(r));
  }
  s.moveTo(24, 80);
  write(s, "!");  // a wrap at the end of row 24 scrolls
  EXPECT_EQ(trimmed(s, 1), "row2");
  // The five characters of "row24", 74 blanks and the "!" in column 80 make up the full row, which
  // the scroll moved from 24 to 23.
  EXPECT_EQ(trimmed(s, 23), "row24" + std::string(74, ' ') + "!");
  EXPECT_EQ(trimmed(s, 24), "");
  EXPECT_EQ(trimmed(s, 25), "help");
  EXPECT_EQ(s.row(), 24);
  EXPECT_EQ(s.column(), 1);
}

TEST(ScreenWriter, TabBlanksWhatItPasses) {
  Screen s;
  write(s, "abcdefghij");
  s.moveTo(1, 2);
  write(s, "\t");
  // The tab goes from column 2 to 9 and blanks columns 2 to 8, seven cells; "i" in column 9 is
  // where it lands and stays.
  EXPECT_EQ(trimmed(s, 1), "a       ij");
  s.moveTo(3, 1);
  write(s, std::string(80, 'x'));
  s.moveTo(3, 73);
  write(s, "\t");
  EXPECT_EQ(s.rowText(3), std::string(72, 'x') + std::string(8, ' '));
}

TEST(ScreenWriter, FormFeedClearsInTheCurrentColours) {
  Screen s;
  write(s, "text");
  s.setColours(14, 1);
  write(s, "\f");
  EXPECT_EQ(trimmed(s, 1), "");
  // Background 1 is the high four bits and foreground 14 the low four, giving 0x1E. Nothing was
  // written at this cell, so its attribute comes from the clear.
  EXPECT_EQ(s.cell(10, 10).attr, 0x1E);
}

}  // namespace
}  // namespace telvaro

// The 80 x 25 text screen as data: one code page 437 byte and one colour attribute per
// cell, a cursor and its visibility. Rows and columns count from 1, as the user sees them.
// Rows 1 to 24 scroll; row 25 never does. The attribute byte is background * 16 +
// foreground, each a colour number 0 to 15 of the standard text palette.
//
// The character writer (`write`) is the one way received and printed text reaches the
// screen; it knows no escape sequences: every code it does not act on is a glyph.
//
// Rows 1 to 24 are a ring: scrolling moves where row 1 starts instead of copying 23 rows,
// and counts the scroll, so a display can move its own copy by as much.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace telvaro {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  static constexpr int rows = 25;
  static constexpr int columns = 80;
  static constexpr int scrollRows = 24;

  Screen() { clear(); }

  // Writes one character at the cursor with the rules of the console writer. Returns true
  // when the character was a bell (the caller sounds it).
  bool write(std::uint8_t c);
  // Clears every cell to a blank in the current attribute and homes the cursor.
  void clear();
  void moveTo(int row, int column);
  // Puts a glyph at a cell without moving the cursor.
  void put(int row, int column, std::uint8_t c) {
    cell(row, column) = Cell{c, attr_};
    touch();
  }

  int row() const { return row_; }
  int column() const { return column_; }
  bool cursorVisible() const { return cursorVisible_; }
  void showCursor(bool visible) {
    cursorVisible_ = visible;
    touch();
  }

  std::uint8_t attribute() const { return attr_; }
  void setAttribute(std::uint8_t attr) { attr_ = attr; }
  void setColours(int foreground, int background) {
    attr_ = static_cast<std::uint8_t>(((background & 15) << 4) | (foreground & 15));
  }
  int border() const { return border_; }
  void setBorder(int colour) {
    border_ = colour;
    touch();
  }

  using Row = std::array<Cell, columns>;
  const Row& line(int row) const {
    return row == rows ? bottom_ : ring_[(origin_ + row - 1) % scrollRows];
  }
  Row& line(int row) { return row == rows ? bottom_ : ring_[(origin_ + row - 1) % scrollRows]; }
  const Cell& cell(int row, int column) const { return line(row)[column - 1]; }
  Cell& cell(int row, int column) { return line(row)[column - 1]; }
  // The characters of a row as code page 437 bytes, trailing blanks kept.
  std::string rowText(int row) const;

  // Bumped on every change; a display compares it to skip unchanged frames.
  std::uint64_t generation() const { return generation_; }
  // How many times rows 1 to 24 scrolled up by one since the screen was made.
  std::uint64_t scrollCount() const { return scrolls_; }

  bool operator==(const Screen& other) const;

  // For an interpreter that edits cells through `line` itself: the screen counts as changed.
  void changed() { touch(); }
  // Rows top to bottom (within 1 to 24) move up by `count` rows, or down by -count; the rows
  // that come in are blank in the current attribute. A move up of all of rows 1 to 24 is
  // counted as that many scrolls, so a display can follow it cheaply.
  void scrollArea(int top, int bottom, int count);

 private:
  void newLine();
  void advance();
  void scrollUp();
  void touch() { ++generation_; }

  std::array<Row, scrollRows> ring_{};  // rows 1 to 24, row 1 at origin_
  Row bottom_{};                        // row 25
  int origin_ = 0;
  std::uint64_t scrolls_ = 0;
  int row_ = 1;
  int column_ = 1;
  bool cursorVisible_ = false;
  std::uint8_t attr_ = 0x07;
  int border_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace telvaro

/*
 * Keeps a grid of character cells with their colours and a cursor, and carries out the control
 * codes written to it. A character written in the last column goes through advance to newLine,
 * which scrolls when the cursor is at the bottom. Rows and columns count from 1 but cells_ from 0,
 * so lookups subtract 1. Row 25 takes no part in scrolling.
 */
#include "core/screen.h"

namespace telvaro {

void Screen::clear() {
  for (auto& line : cells_) line.fill(Cell{' ', attr_});
  row_ = column_ = 1;
  touch();
}

void Screen::moveTo(int row, int column) {
  row_ = row < 1 ? 1 : row > rows ? rows : row;
  column_ = column < 1 ? 1 : column > columns ? columns : column;
  touch();
}

void Screen::scrollUp() {
  for (int r = 0; r + 1 < scrollRows; ++r) cells_[r] = cells_[r + 1];
  cells_[scrollRows - 1].fill(Cell{' ', attr_});
}

// A new line from row 24 or 25 scrolls rows 1 to 24 and stays on row 24.
void Screen::newLine() {
  column_ = 1;
  if (row_ >= scrollRows) {
    scrollUp();
    row_ = scrollRows;
  } else {
    ++row_;
  }
}

void Screen::advance() {
  if (column_ < columns)
    ++column_;
  else
    newLine();
}

bool Screen::write(std::uint8_t c) {
  touch();
  switch (c) {
    case 7:
      return true;
    case 10:
    case 13:
      newLine();
      return false;
    case 12:
      clear();
      return false;
    case 28:
      advance();
      return false;
    case 29:
      if (column_ > 1) {
        --column_;
      } else if (row_ > 1) {
        --row_;
        column_ = columns;
      }
      return false;
    case 9: {
      // Stops are columns 9, 17 and so on up to 73: from column 10, (9 / 8 + 1) * 8 + 1 gives 17.
      int stop = column_ >= 73 ? columns : ((column_ - 1) / 8 + 1) * 8 + 1;
      // Blanks up to the next tab column, or to the end of the row.
      while (column_ < stop) {
        cells_[row_ - 1][column_ - 1] = Cell{' ', attr_};
        ++column_;
      }
      // The loop stops short of the last column, so its cell is blanked here before the line ends.
      if (stop == columns) {
        cells_[row_ - 1][columns - 1] = Cell{' ', attr_};
        newLine();
      }
      return false;
    }
    default:
      cells_[row_ - 1][column_ - 1] = Cell{c, attr_};
      advance();
      return false;
  }
}

std::string Screen::rowText(int row) const {
  std::string text(columns, ' ');
  for (int c = 0; c < columns; ++c) text[c] = static_cast<char>(cells_[row - 1][c].ch);
  return text;
}

}  // namespace telvaro

/*
 * Changes the cells and cursor in place: written text, clears and scrolls. Public calls that alter
 * the screen bump the generation; the private helpers that advance and scroll leave that to their
 * caller. Blanks take the current attribute, not the default one.
 */
#include "platform/screen/screen.h"

namespace telvaro {

void Screen::clear() {
  for (Row& r : ring_) r.fill(Cell{' ', attr_});
  bottom_.fill(Cell{' ', attr_});
  origin_ = 0;
  row_ = column_ = 1;
  touch();
}

// Rows are compared through `line`, so screens whose rings start at different origins can be
// equal. Border, current attribute and counters do not take part.
bool Screen::operator==(const Screen& other) const {
  for (int r = 1; r <= rows; ++r)
    if (line(r) != other.line(r)) return false;
  return row_ == other.row_ && column_ == other.column_ && cursorVisible_ == other.cursorVisible_;
}

void Screen::moveTo(int row, int column) {
  row_ = row < 1 ? 1 : row > rows ? rows : row;
  column_ = column < 1 ? 1 : column > columns ? columns : column;
  touch();
}

void Screen::scrollUp() {
  ring_[origin_].fill(Cell{' ', attr_});  // the old row 1 comes back as row 24
  origin_ = (origin_ + 1) % scrollRows;
  ++scrolls_;
}

void Screen::scrollArea(int top, int bottom, int count) {
  touch();
  const int height = bottom - top + 1;
  if (height <= 0 || count == 0) return;
  // Only this case raises the scroll count. After 24 scrolls all rows are blank, so a larger count
  // adds just 24.
  if (top == 1 && bottom == scrollRows && count > 0) {
    for (int k = 0; k < count && k < scrollRows; ++k) scrollUp();
    return;
  }
  const Row blank = [&] {
    Row r;
    r.fill(Cell{' ', attr_});
    return r;
  }();
  const int shift =
      count > 0 ? (count < height ? count : height) : (-count < height ? -count : height);
  // Rows are copied in the order that reads each before it is overwritten. With rows 5 to 10 and
  // count 2, rows 5 to 8 take 7 to 10, and 9 and 10 go blank.
  if (count > 0) {
    for (int r = top; r + shift <= bottom; ++r) line(r) = line(r + shift);
    for (int r = bottom - shift + 1; r <= bottom; ++r) line(r) = blank;
  } else {
    for (int r = bottom; r - shift >= top; --r) line(r) = line(r - shift);
    for (int r = top; r < top + shift; ++r) line(r) = blank;
  }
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
      // Column 1 gives 9, column 9 gives 17 and column 72 gives 73; from 73 on the stop is column
      // 80.
      int stop = column_ >= 73 ? columns : ((column_ - 1) / 8 + 1) * 8 + 1;
      // Blanks up to the next tab column, or to the end of the row.
      Row& here = line(row_);
      while (column_ < stop) {
        here[column_ - 1] = Cell{' ', attr_};
        ++column_;
      }
      // The loop stops short of column 80, so its cell is blanked here before the line ends.
      if (stop == columns) {
        here[columns - 1] = Cell{' ', attr_};
        newLine();
      }
      return false;
    }
    default:
      line(row_)[column_ - 1] = Cell{c, attr_};
      advance();
      return false;
  }
}

std::string Screen::rowText(int row) const {
  std::string text(columns, ' ');
  const Row& cells = line(row);
  for (int c = 0; c < columns; ++c) text[c] = static_cast<char>(cells[c].ch);
  return text;
}

}  // namespace telvaro

#include "platform/screen/host_render.h"

#include <algorithm>

namespace telvaro {

namespace {

constexpr Cell defaultBlank{' ', defaultAttribute};
// Rewriting this many unchanged cells is cheaper than a cursor address.
constexpr int rewriteLimit = 4;

}  // namespace

void HostFrame::render(const Screen& screen, std::string& out) {
  if (!valid_) {
    fullReset(out);
    scrolls_ = screen.scrollCount();
  }
  const std::uint64_t k = screen.scrollCount() - scrolls_;
  scrolls_ = screen.scrollCount();
  // From 24 rows on, every row of the region is new, and a terminal without a scroll
  // region cannot scroll rows 1 to 24 alone: the rows below draw it.
  if (k > 0 && k < static_cast<std::uint64_t>(Screen::scrollRows) && !strings_.scrollRegion.empty())
    scroll(static_cast<int>(k), screen, out);
  for (int row = 1; row <= Screen::rows; ++row) drawRow(row, screen.line(row), out);
  const int wantShown = screen.cursorVisible() ? 1 : 0;
  if (wantShown) moveTo(screen.row(), screen.column(), out);
  if (wantShown != cursorShown_) out += wantShown ? strings_.cursorShown : strings_.cursorHidden;
  cursorShown_ = wantShown;
}

void HostFrame::fullReset(std::string& out) {
  attribute_ = -1;
  setAttribute(defaultAttribute, out);  // the clear fills in the default colours
  out += strings_.scrollRegion;
  out += strings_.clear;
  row_ = column_ = 1;
  for (Screen::Row& row : shown_) row.fill(defaultBlank);
  cursorShown_ = -1;
  valid_ = true;
}

// The rows that stay on screen are finished where they stand before the region moves, so
// a line that was half shown is completed in place and the new row is written after it.
void HostFrame::scroll(int k, const Screen& screen, std::string& out) {
  for (int row = k + 1; row <= Screen::scrollRows; ++row) drawRow(row, screen.line(row - k), out);
  moveTo(Screen::scrollRows, 1, out);
  setAttribute(defaultAttribute, out);
  for (int i = 0; i < k; ++i) out += strings_.scrollForward;
  std::rotate(shown_.begin(), shown_.begin() + k, shown_.begin() + Screen::scrollRows);
  for (int row = Screen::scrollRows - k; row < Screen::scrollRows; ++row)
    shown_[row].fill(defaultBlank);
}

void HostFrame::drawRow(int hostRow, const Screen::Row& want, std::string& out) {
  Screen::Row& have = shown_[hostRow - 1];
  if (have == want) return;
  // Columns after `tail` are default blanks: one clear to the end of the row may do them.
  int tail = Screen::columns;
  while (tail > 0 && want[tail - 1] == defaultBlank) --tail;
  for (int column = 1; column <= Screen::columns; ++column) {
    if (have[column - 1] == want[column - 1]) continue;
    if (column > tail && !strings_.clearToEnd.empty()) {
      int differing = 0;
      for (int c = column; c <= Screen::columns; ++c)
        differing += have[c - 1] == want[c - 1] ? 0 : 1;
      if (differing > static_cast<int>(strings_.clearToEnd.size())) {
        moveTo(hostRow, column, out);
        setAttribute(defaultAttribute, out);
        out += strings_.clearToEnd;
        std::fill(have.begin() + column - 1, have.end(), defaultBlank);
        return;
      }
    }
    if (column == Screen::columns && hostRow >= Screen::scrollRows && !strings_.lastColumnSafe)
      continue;  // it would wrap, and scroll
    writeCell(hostRow, column, want[column - 1], out);
  }
}

void HostFrame::writeCell(int row, int column, const Cell& cell, std::string& out) {
  moveTo(row, column, out);
  setAttribute(cell.attr, out);
  out += strings_.glyph[cell.ch];
  shown_[row - 1][column - 1] = cell;
  if (column < Screen::columns) {
    column_ = column + 1;
  } else {
    // The last column leaves the cursor there, waiting for a wrap, or wrapped.
    column_ = -1;
    if (!strings_.lastColumnSafe) row_ = -1;
  }
}

void HostFrame::moveTo(int row, int column, std::string& out) {
  if (row_ == row && column_ == column) return;
  if (row_ == row && column_ > 0 && column > column_ && column - column_ <= rewriteLimit) {
    const Screen::Row& here = shown_[row - 1];
    bool sameAttribute = true;
    for (int c = column_; c < column; ++c)
      sameAttribute = sameAttribute && here[c - 1].attr == attribute_;
    if (sameAttribute) {
      for (int c = column_; c < column; ++c) out += strings_.glyph[here[c - 1].ch];
      column_ = column;
      return;
    }
  }
  if (row_ == row && column == 1) {
    out += strings_.carriageReturn;
  } else if (column == 1 && row_ > 0 && row == row_ + 1 && row_ < Screen::scrollRows) {
    out += strings_.carriageReturn;
    out += strings_.lineFeed;  // not from row 24: there it would scroll
  } else {
    out += strings_.moveTo(row, column);
  }
  row_ = row;
  column_ = column;
}

void HostFrame::setAttribute(std::uint8_t attribute, std::string& out) {
  if (attribute_ == attribute) return;
  out += strings_.attribute[attribute];
  attribute_ = attribute;
}

}  // namespace telvaro

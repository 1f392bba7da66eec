// The bytes that bring the host terminal from what it shows to a new frame of the screen
// model: a pure function of the two, so the host console only writes what it returns.
//
// The host terminal is driven with a few terminfo strings (`HostStrings`). Rows 1 to 24
// of the model are the terminal's scroll region, set once per full redraw and kept, so a
// scroll of the model is one line feed at the bottom of that region, and the new row comes
// blank in the terminal's default colours. The model's grey on black is drawn as those
// default colours, so blank-filling and going back to normal text cost nothing. Only the
// cells that differ are written; the cursor is moved only when the next cell is not where
// it stands.
//
// Rows and columns count from 1, as in the model.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/screen/screen.h"

namespace telvaro {

struct HostStrings {
  std::string clear;          // clears the screen and homes the cursor
  std::string scrollRegion;   // rows 1 to 24 as the scroll region
  std::string scrollForward;  // at the bottom of the region: everything in it up one row
  std::string carriageReturn;
  std::string lineFeed;    // one row down, same column (not at the region's bottom)
  std::string clearToEnd;  // blanks from the cursor to the end of its row
  std::string cursorHidden, cursorShown;
  std::function<std::string(int row, int column)> moveTo;
  // The attribute sequence for each attribute byte, from any state: normal (0x07) is the
  // terminal's default colours.
  std::array<std::string, 256> attribute;
  std::array<std::string, 256> glyph;  // what each code page 437 byte is drawn as
  // Writing the last column: the cursor stays there (no automatic margins) or waits there
  // for a wrap that the next positioning cancels. False: the row ends in a wrap, and the
  // last columns of rows 24 and 25 are never written.
  bool lastColumnSafe = true;
};

// The attribute drawn in the terminal's default colours.
inline constexpr std::uint8_t defaultAttribute = 0x07;

class HostFrame {
 public:
  explicit HostFrame(const HostStrings& strings) : strings_(strings) {}

  // The host terminal's contents are no longer known: the next frame redraws everything.
  void invalidate() { valid_ = false; }
  // Appends to `out` what makes the host terminal show `screen`.
  void render(const Screen& screen, std::string& out);

 private:
  void fullReset(std::string& out);
  void scroll(int k, const Screen& screen, std::string& out);
  void drawRow(int hostRow, const Screen::Row& want, std::string& out);
  void moveTo(int row, int column, std::string& out);
  void setAttribute(std::uint8_t attribute, std::string& out);
  void writeCell(int row, int column, const Cell& cell, std::string& out);

  const HostStrings& strings_;
  std::array<Screen::Row, Screen::rows> shown_{};
  bool valid_ = false;
  std::uint64_t scrolls_ = 0;   // the model's scroll count that shown_ matches
  int row_ = -1, column_ = -1;  // the host cursor; -1: not known
  int attribute_ = -1;          // the attribute in force on the host; -1: not known
  int cursorShown_ = -1;        // -1: not known
};

}  // namespace telvaro

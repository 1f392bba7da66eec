// ANSI art pieces, written for these tests the way BBS art is drawn, through the BBS
// flavour, each with the screen it must leave: rows as text and the colours of chosen
// cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen/ansi.h"

namespace telvaro {
namespace {

// Feeds whole ANSI drawings to a freshly built emulation and checks the screen they leave behind.
// A piece carries its bytes together with the rows and cell attributes expected, and the test loop
// compares them after a single feed. Positions count from 1, as cursor sequences do. Attributes
// are PC text attributes, with the background in the high four bits and the foreground in the low
// four.
struct Colour {
  int row, column;
  std::uint8_t attr;
};

struct Piece {
  const char* name;
  std::string art;
  std::vector<std::string> rows;  // rows 1 onward, trailing blanks left out
  std::vector<Colour> colours;
};

std::string trimmed(const Screen& s, int row) {
  std::string t = s.rowText(row);
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
  // erased.
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

// These must stay above pieces: globals in one file are initialised in the order they are defined,
// and the art is built from these strings.
const std::string fullBlock(1, '\xdb'), shade(1, '\xb1');

// SGR and PC colour numbers differ: red is 1 in SGR but 4 in an attribute. In the first piece
// 44;33 gives blue 1 behind brown 6, 0x16; blink with black then sets the top bit, 0x90.
const Piece pieces[] = {
    {"colour blocks",
     "\x1b[0;31m" + fullBlock + fullBlock + "\x1b[1m" + fullBlock + fullBlock + "\x1b[0;44;33m" +
         shade + shade + "\x1b[5;30m" + shade + "\x1b[0m\r\n" + "\x1b[97;101m HOT \x1b[m",
     {fullBlock + fullBlock + fullBlock + fullBlock + shade + shade + shade, " HOT"},
     {{1, 1, 0x04}, {1, 3, 0x0C}, {1, 5, 0x16}, {1, 7, 0x90}, {2, 2, 0xCF}, {2, 6, 0x07}}},
    {"cursor art: a diagonal and a staircase by movement alone",
     "\x1b[2J\x1b[1;1H\\\x1b[B\\\x1b[B\\\x1b[B\\\x1b[5;10H#\x1b[1A\x1b[1C#\x1b[1A\x1b[1C#",
     {"\\", " \\", "  \\          #", "   \\       #", "         #"},
     {}},
    {"CSI s and u: a status at the bottom, the drawing goes on",
     "\x1b[2JLogin: \x1b[s\x1b[24;1H\x1b[7m 3 users on line \x1b[0m\x1b[uguest",
     {"Login: guest"},
     {{24, 2, 0x70}, {1, 8, 0x07}}},
    {"long lines: 80 columns wrap with no line end between them",
     std::string(80, '=') + std::string(80, '-') + "end",
     {std::string(80, '='), std::string(80, '-'), "end"},
     {}},
    {"code page 437 line drawing",
     "\x1b[1;36m\xc9\xcd\xcd\xcd\xcd\xbb\r\n\xba\x1b[0m WD "
     "\x1b[1;36m\xba\r\n\xc8\xcd\xcd\xcd\xcd\xbc",
     {"\xc9\xcd\xcd\xcd\xcd\xbb", "\xba WD \xba", "\xc8\xcd\xcd\xcd\xcd\xbc"},
     {{1, 1, 0x0B}, {2, 3, 0x07}, {3, 6, 0x0B}}},
    {"a control code in art is its glyph",
     "\x03 \x04 \x05 \x06 \x0e \x0f \x18 \x19 \x1a",
     {"\x03 \x04 \x05 \x06 \x0e \x0f \x18 \x19 \x1a"},
     {}},
    {"the whole screen's last cell scrolls, as ANSI.SYS did",
     "\x1b[2Jtop\x1b[24;80H*",
     {"",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      std::string(79, ' ') + "*",
      ""},
     {}},
};

TEST(AnsiArt, PiecesLeaveTheirScreens) {
  for (const Piece& piece : pieces) {
    Screen screen;
    AnsiEmulation emulation;
    AnsiOutput out;
    emulation.feed(screen, piece.art, out);
    for (std::size_t r = 0; r < piece.rows.size(); ++r)
      EXPECT_EQ(trimmed(screen, static_cast<int>(r) + 1), piece.rows[r])
          << piece.name << ", row " << r + 1;
    // Rows not listed must be blank. Pieces with one or two rows skip this, because the status
    // piece lists one row and also draws on row 24.
    for (std::size_t r = piece.rows.size() + 1; r <= 24 && piece.rows.size() > 2; ++r)
      EXPECT_EQ(trimmed(screen, static_cast<int>(r)), "") << piece.name << ", row " << r;
    for (const Colour& c : piece.colours)
      EXPECT_EQ(int(screen.cell(c.row, c.column).attr), int(c.attr))
          << piece.name << " at " << c.row << "," << c.column;
    EXPECT_EQ(out.answer, "") << piece.name;
  }
}

}  // namespace
}  // namespace telvaro

#include "support/vterm_oracle.h"

#include <vterm.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "platform/screen/cp437.h"

namespace telvaro::test {

namespace {

constexpr std::uint8_t pcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// libvterm's character as the code page 437 byte the emulation shows for it: the byte
// whose glyph it is, the few DEC line-drawing characters the code page draws otherwise
// (the diamond, the scan lines, the slanted less and greater or equal), and a question mark for
// what it cannot show.
std::uint8_t codePage437Of(std::uint32_t ch) {
  if (ch == 0) return ' ';
  if (ch == 0x25C6) return 0x04;
  if (ch >= 0x23BA && ch <= 0x23BD) return 0xC4;
  if (ch == 0x2A7D || ch == 0x2A7E) return ch == 0x2A7D ? 0xF3 : 0xF2;  // slanted <= and >=
  if (ch < 0x7F) return static_cast<std::uint8_t>(ch);
  for (int b = 0x80; b < 256; ++b)
    if (cp437ToUnicode(static_cast<std::uint8_t>(b)) == ch) return static_cast<std::uint8_t>(b);
  return '?';
}

int colourOf(const VTermColor& colour, int fallback) {
  if (!VTERM_COLOR_IS_INDEXED(&colour)) return fallback;
  const int index = colour.indexed.idx;
  return index < 16 ? (pcColour[index & 7] | (index & 8)) : fallback;
}

}  // namespace

VtermOracle::VtermOracle() : vt_(vterm_new(Screen::scrollRows, Screen::columns)) {
  vterm_set_utf8(vt_, 0);
  VTermScreen* screen = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen, 1);
}

VtermOracle::~VtermOracle() {
  vterm_free(vt_);
}

void VtermOracle::feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(vterm_obtain_screen(vt_));
}

Cell VtermOracle::cell(int row, int column) const {
  VTermScreenCell c;
  vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{row - 1, column - 1}, &c);
  int foreground = VTERM_COLOR_IS_DEFAULT_FG(&c.fg) ? 7 : colourOf(c.fg, 7);
  int background = VTERM_COLOR_IS_DEFAULT_BG(&c.bg) ? 0 : colourOf(c.bg, 0);
  // The emulation's pen rules: bold brightens, blink brightens the background, reverse
  // swaps.
  if (c.attrs.bold) foreground |= 8;
  if (c.attrs.blink) background |= 8;
  if (c.attrs.reverse) std::swap(foreground, background);
  return Cell{codePage437Of(c.chars[0]), static_cast<std::uint8_t>(background << 4 | foreground)};
}

int VtermOracle::row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int VtermOracle::column() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

std::string VtermOracle::takeAnswer() {
  std::string answer(vterm_output_get_buffer_current(vt_), '\0');
  answer.resize(vterm_output_read(vt_, answer.data(), answer.size()));
  return answer;
}

std::string OraclePair::differences() {
  emulation.settle(screen, output);
  std::ostringstream out;
  int shown = 0;
  for (int r = 1; r <= Screen::scrollRows; ++r)
    for (int c = 1; c <= Screen::columns; ++c) {
      const Cell ours = screen.cell(r, c), theirs = oracle.cell(r, c);
      if (ours != theirs && shown++ < 8)
        out << "cell " << r << "," << c << ": ours '" << ours.ch << "' " << std::hex
            << int(ours.attr) << ", libvterm '" << theirs.ch << "' " << int(theirs.attr) << std::dec
            << "\n";
    }
  if (screen.row() != oracle.row() || screen.column() != oracle.column())
    out << "cursor: ours " << screen.row() << "," << screen.column() << ", libvterm "
        << oracle.row() << "," << oracle.column() << "\n";
  const std::string answer = oracle.takeAnswer();
  if (answer != output.answer) {
    auto shown = [](std::string text) {
      std::replace(text.begin(), text.end(), '\x1b', '^');
      return text;
    };
    out << "answer: ours '" << shown(output.answer) << "', libvterm '" << shown(answer) << "'\n";
  }
  output.answer.clear();
  if (shown > 0) {
    out << "ours:\n";
    for (int r = 1; r <= Screen::scrollRows; ++r) out << "|" << screen.rowText(r) << "|\n";
  }
  return out.str();
}

std::vector<std::string> randomAnsiPieces(unsigned seed, std::size_t pieces) {
  std::mt19937 random(seed);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  auto number = [&](int high) { return std::to_string(pick(0, high)); };
  static const char* const finals[] = {"A", "B", "C", "D", "E", "F", "G", "H", "J",
                                       "K", "@", "P", "L", "M", "b", "d", "f", "`",
                                       "I", "Z", "g", "S", "T", "r", "a", "e"};
  // What the emulation makes of the pieces so far: whether a character waits in column 80.
  Screen probeScreen;
  AnsiEmulation probe{AnsiOptions{AnsiFlavour::Vt, false, 0x07}};
  AnsiOutput probeOutput;
  std::vector<std::string> all;
  for (std::size_t i = 0; i < pieces; ++i) {
    std::string s;
    switch (pick(0, 11)) {
      case 0:
      case 1: {  // text
        const int length = pick(1, 90);
        for (int k = 0; k < length; ++k) s += static_cast<char>(pick(0x21, 0x7E));
        break;
      }
      case 2: {
        static const char controls[] = {'\r', '\n', '\b', '\t', '\a', '\x0b', '\0'};
        s += controls[pick(0, 6)];
        break;
      }
      case 3:
      case 4: {  // a CSI with up to two parameters
        const std::string final = finals[pick(0, std::size(finals) - 1)];
        // Outside the margins libvterm blanks what ICH and DCH free in the default
        // colours (one of the known differences): those run with the margins reset.
        // CUU, CUD, CNL, CPL and VPR stop at the margins (DEC's rule); libvterm goes on
        // to the screen's edge: those run with the margins reset as well.
        if (final == "@" || final == "P" || final == "A" || final == "B" || final == "E" ||
            final == "F" || final == "e")
          s +=
              "\x1b[r\x1b[" + std::to_string(pick(1, 24)) + ";" + std::to_string(pick(1, 80)) + "H";
        // libvterm 0.1.4 never returns from a REP with no glyph before it, and takes a REP
        // that ends in column 79 as waiting to wrap in 80: REP comes after a glyph, from a
        // column where it cannot reach the edge.
        if (final == "b") {
          s += static_cast<char>(pick(0x21, 0x7E));
          s += "\x1b[" + std::to_string(pick(1, 24)) + ";" + std::to_string(pick(1, 40)) + "H";
          s += "\x1b[" + std::to_string(pick(0, 30)) + "b";
          break;
        }
        s += "\x1b[";
        const int count = pick(0, 2);
        // libvterm takes DECSTBM's bottom of 0 as row 0, where a VT100 takes it as the
        // default, the last row (one of the known differences): no 0 there.
        for (int k = 0; k < count; ++k)
          s += (k ? ";" : "") +
               (k == 1 && final == "r" ? std::to_string(pick(1, 90)) : number(k == 0 ? 30 : 90));
        s += final;
        break;
      }
      case 5: {  // SGR
        static const int values[] = {0,  1,  5,  7,  22, 25, 27, 30, 31, 33, 34,  36,  37, 39,
                                     40, 41, 42, 44, 46, 47, 49, 90, 93, 97, 100, 104, 107};
        s += "\x1b[";
        const int count = pick(0, 3);
        for (int k = 0; k < count; ++k)
          s += (k ? ";" : "") + std::to_string(values[pick(0, std::size(values) - 1)]);
        s += "m";
        break;
      }
      case 6: {
        static const char* const escapes[] = {
            "\x1b"
            "7",
            "\x1b"
            "8",
            "\x1b"
            "D",
            "\x1b"
            "M",
            "\x1b"
            "E",
            "\x1b"
            "H",
            "\x1b(B",
            "\x1b(0",
            "\x1b)0",
            "\x0e",
            "\x0f",
            "\x1b"
            "="};
        s += escapes[pick(0, std::size(escapes) - 1)];
        break;
      }
      case 7: {  // margins, then somewhere inside them
        s += "\x1b[" + std::to_string(pick(1, 12)) + ";" + std::to_string(pick(13, 24)) + "r";
        break;
      }
      case 8: {
        // DECAWM off is not here: libvterm 0.1.4 still wraps a character waiting in column
        // 80 when it arrives (one of the known differences).
        static const char* const modes[] = {"\x1b[?7h", "\x1b[?6l",  "\x1b[4h",
                                            "\x1b[4l",  "\x1b[?25l", "\x1b[?25h",
                                            "\x1b[3g",  "\x1b[5n",   "\x1b[c"};
        s += modes[pick(0, std::size(modes) - 1)];
        break;
      }
      case 9: {  // malformed or unknown: dropped by both
        static const char* const bad[] = {"\x1b[1;2;3y", "\x1b[?1000q", "\x1b[1 q", "\x1b[5\x18",
                                          "\x1b[3\x1a"};
        s += bad[pick(0, std::size(bad) - 1)];
        break;
      }
      case 10: {  // a control inside a sequence acts
        s += "\x1b[" + number(9);
        s += pick(0, 1) ? '\r' : '\b';
        s += finals[pick(2, 3)];
        break;
      }
      default:
        s += "\x1b[" + number(24) + ";" + number(80) + "H";
        break;
    }
    // A control that leaves the cursor where it is (a line feed or IND at the bottom
    // margin, RI at the top one, a move against the edge) ends a wait in column 80 on a
    // VT100; libvterm goes on waiting (one of the known differences). There the wait is
    // ended first by moves both agree on, which change nothing else.
    const bool waiting = probe.wrapPending();
    const int row = probeScreen.row(), column = probeScreen.column();
    probe.feed(probeScreen, s, probeOutput);
    if (waiting && !probe.wrapPending() && probeScreen.row() == row &&
        probeScreen.column() == column)
      s = "\b\x1b[C" + s;
    all.push_back(std::move(s));
  }
  return all;
}

std::string randomAnsiStream(unsigned seed, std::size_t pieces) {
  std::string s;
  for (const std::string& piece : randomAnsiPieces(seed, pieces)) s += piece;
  return s;
}

}  // namespace telvaro::test

#include "platform/screen/ansi.h"

#include <algorithm>
#include <cmath>

namespace telvaro {

namespace {

constexpr int lastRow = Screen::scrollRows;
constexpr int lastColumn = Screen::columns;
constexpr int valueLimit = 9999;  // a parameter's digits beyond this change nothing

constexpr std::uint8_t esc = 27, can = 24, sub = 26, shiftOut = 14;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to the PC's.
constexpr std::uint8_t pcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// DEC's line-drawing set over 0x60 to 0x7E as code page 437 glyphs: the diamond, the
// shade, degrees, plus-minus, the boxes, less and greater or equal, pi, pound and the
// centred dot; the scan lines are all the middle one, and the symbols the code page does
// not have (HT, FF, CR, LF, NL, VT, not-equal) are a question mark.
constexpr std::uint8_t decGraphics[31] = {
    0x04, 0xB1, '?',  '?',  '?',  '?',  0xF8, 0xF1, '?',  '?',  0xD9, 0xBF, 0xDA, 0xC0, 0xC5, 0xC4,
    0xC4, 0xC4, 0xC4, 0xC4, 0xC3, 0xB4, 0xC1, 0xC2, 0xB3, 0xF3, 0xF2, 0xE3, '?',  0x9C, 0xFA};

bool isMusicByte(std::uint8_t c) {
  if (c >= '0' && c <= '9') return true;
  switch (c | 0x20) {  // letters either case
    case 'a':
    case 'b':
    case 'c':
    case 'd':
    case 'e':
    case 'f':
    case 'g':
    case 'l':
    case 'm':
    case 'n':
    case 'o':
    case 'p':
    case 's':
    case 't':
      return c >= 'A';
    default:
      break;
  }
  return c == ' ' || c == '#' || c == '+' || c == '-' || c == '.' || c == '<' || c == '>';
}

// A music string in the PC's PLAY notation: T tempo, L length, O octave, < and >, notes A
// to G with sharps (# +), flats (-), a length and dots, N by number, P a pause, and the
// M modes, which change nothing here.
class TuneReader {
 public:
  TuneReader(std::string_view text, std::vector<AnsiNote>& notes) : text_(text), notes_(notes) {}

  void read() {
    while (at_ < text_.size()) {
      const char raw = text_[at_++];
      const char c = raw >= 'a' && raw <= 'z' ? static_cast<char>(raw - 'a' + 'A') : raw;
      if (c >= 'A' && c <= 'G') {
        static constexpr int semitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
        int note = octave_ * 12 + semitone[c - 'A'];
        if (peek('#') || peek('+'))
          ++note;
        else if (peek('-'))
          --note;
        sound(note + 1, number(length_));
      } else if (c == 'N') {
        const int n = number(0);
        sound(n, length_);
      } else if (c == 'P') {
        sound(0, number(length_));
      } else if (c == 'T') {
        tempo_ = std::clamp(number(tempo_), 32, 255);
      } else if (c == 'L') {
        length_ = std::clamp(number(length_), 1, 64);
      } else if (c == 'O') {
        octave_ = std::clamp(number(octave_), 0, 6);
      } else if (c == '<') {
        octave_ = std::max(0, octave_ - 1);
      } else if (c == '>') {
        octave_ = std::min(6, octave_ + 1);
      } else if (c == 'M' && at_ < text_.size()) {
        ++at_;  // MF, MB, MN, ML, MS
      }
    }
  }

 private:
  bool peek(char c) {
    if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
    return false;
  }
  int number(int fallback) {
    int value = 0;
    bool any = false;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      value = std::min(valueLimit, value * 10 + (text_[at_++] - '0'));
      any = true;
    }
    return any ? value : fallback;
  }
  // Note 1 to 84 (0: a rest) for 1/length of a whole note, with its dots.
  void sound(int note, int length) {
    length = std::clamp(length, 1, 64);
    const double whole = 240000.0 / (tempo_ * length);  // at T quarter notes a minute
    double millis = whole;
    for (double dot = whole / 2; peek('.'); dot /= 2) millis += dot;
    const int hertz = note >= 1 && note <= 84
                          ? static_cast<int>(std::lround(440.0 * std::pow(2.0, (note - 46) / 12.0)))
                          : 0;
    notes_.push_back(AnsiNote{hertz, static_cast<int>(std::lround(millis))});
  }

  std::string_view text_;
  std::vector<AnsiNote>& notes_;
  std::size_t at_ = 0;
  int tempo_ = 120, length_ = 4, octave_ = 4;
};

}  // namespace

AnsiEmulation::AnsiEmulation(AnsiOptions options) : options_(options) {
  reset();
}

void AnsiEmulation::reset() {
  state_ = State::Ground;
  music_.clear();
  pen_ = Pen{};
  pen_.foreground = options_.normal & 15;
  pen_.background = options_.normal >> 4;
  saved_ = Saved{};
  saved_.pen = pen_;
  savedRow_ = savedColumn_ = 1;
  wrapPending_ = false;
  autowrap_ = true;
  originMode_ = false;
  insertMode_ = false;
  applicationKeys_ = false;
  graphics_ = {false, false};
  shifted_ = false;
  top_ = 1;
  bottom_ = lastRow;
  tabStops_.fill(false);
  for (int c = 9; c <= lastColumn; c += 8) tabStops_[c] = true;
  haveLastGlyph_ = false;
}

void AnsiEmulation::feed(Screen& screen, std::string_view bytes, AnsiOutput& out) {
  screen_ = &screen;
  out_ = &out;
  const std::uint8_t attribute = screen.attribute();
  if (screen.row() != row_ || screen.column() != column_) wrapPending_ = false;
  row_ = std::min(screen.row(), lastRow);
  column_ = screen.column();
  for (std::size_t at = 0; at < bytes.size();) {
    if (state_ == State::Ground) at = text(bytes, at);
    if (at < bytes.size()) step(static_cast<std::uint8_t>(bytes[at++]));
  }
  screen.setAttribute(attribute);
  screen.moveTo(row_, column_);
  screen_ = nullptr;
  out_ = nullptr;
}

// A run of glyphs, the bulk of what is received: written a row's worth at a time in one
// attribute, as `glyph` would one by one. The cell at column 80, a wrap, insert mode and the
// line-drawing set take the byte by byte way. Returns where the run ends.
std::size_t AnsiEmulation::text(std::string_view bytes, std::size_t at) {
  if (insertMode_ || graphics_[shifted_ ? 1 : 0]) return at;
  const std::size_t start = at;
  const std::uint8_t attribute = penAttribute();
  while (at < bytes.size() && static_cast<std::uint8_t>(bytes[at]) >= 0x20) {
    if (wrapPending_ || column_ == lastColumn) {
      glyph(static_cast<std::uint8_t>(bytes[at++]));
      continue;
    }
    Cell* cell = screen_->line(row_).data() + column_ - 1;
    const std::size_t room = std::min<std::size_t>(lastColumn - column_, bytes.size() - at);
    std::size_t n = 0;
    for (; n < room; ++n) {
      const auto c = static_cast<std::uint8_t>(bytes[at + n]);
      if (c < 0x20) break;
      cell[n] = Cell{c, attribute};
    }
    column_ += static_cast<int>(n);
    at += n;
    if (n == room) continue;
    break;
  }
  if (at > start) {
    lastGlyph_ = static_cast<std::uint8_t>(bytes[at - 1]);
    haveLastGlyph_ = true;
    screen_->changed();
  }
  return at;
}

void AnsiEmulation::settle(Screen& screen, AnsiOutput& out) {
  if (state_ != State::MaybeMusic) return;
  feed(screen, std::string_view("\x18", 1), out);  // CAN ends the wait as DL
}

void AnsiEmulation::step(std::uint8_t c) {
  switch (state_) {
    case State::Ground:
      return ground(c);
    case State::Escape:
      return escape(c);
    case State::EscapeIntermediate:
      return escapeIntermediate(c);
    case State::Csi:
      return csi(c);
    case State::CsiIgnore:
      return csiIgnore(c);
    case State::MaybeMusic:
      return maybeMusic(c);
    case State::Music:
      return music(c);
  }
}

void AnsiEmulation::ground(std::uint8_t c) {
  if (c == esc) return startSequence(State::Escape);
  if (c == 0) return;  // padding on the line
  if (control(c)) return;
  if (graphics_[shifted_ ? 1 : 0] && c >= 0x60 && c <= 0x7E) c = decGraphics[c - 0x60];
  glyph(c);
}

// The C0 codes the emulation acts on, in the ground state and inside a sequence alike.
bool AnsiEmulation::control(std::uint8_t c) {
  switch (c) {
    case 7:
      ++out_->bells;
      return true;
    case 8:
      backspace();
      return true;
    case 9:
      tab(1);
      return true;
    case 10:
    case 11:
      lineFeed();
      return true;
    case 12:
      if (options_.flavour == AnsiFlavour::Bbs) {
        blank(0, 0, 0);  // the whole of rows 1 to 24
        moveTo(1, 1);
      } else {
        lineFeed();
      }
      return true;
    case 13:
      carriageReturn();
      return true;
    case 14:
    case 15:
      // SO and SI choose G1 or G0 on a VT100; BBS art draws with their glyphs.
      if (options_.flavour == AnsiFlavour::Bbs) return false;
      shifted_ = c == 14;
      return true;
    default:
      return false;
  }
}

void AnsiEmulation::startSequence(State state) {
  state_ = state;
  length_ = 0;
  parameters_.fill(0);
  parameterCount_ = 0;
  parameterStarted_ = false;
  private_ = 0;
  intermediate_ = 0;
}

// Inside a sequence: ESC starts a new one, CAN and SUB end it, the controls act, any other
// C0 code and DEL are passed over. True when the byte was one of these.
bool AnsiEmulation::sequenceControl(std::uint8_t c) {
  if (c == esc) {
    startSequence(State::Escape);
  } else if (c == can || c == sub) {
    state_ = State::Ground;
  } else if (c < 0x20) {
    control(c);
  } else if (c != 0x7F) {
    return false;
  }
  return true;
}

void AnsiEmulation::escape(std::uint8_t c) {
  if (sequenceControl(c)) return;
  if (c == '[') return startSequence(State::Csi);
  if (c >= 0x20 && c <= 0x2F) {
    intermediate_ = c;
    state_ = State::EscapeIntermediate;
    return;
  }
  state_ = State::Ground;
  if (c < 0x80) dispatchEscape(c);
}

void AnsiEmulation::escapeIntermediate(std::uint8_t c) {
  if (sequenceControl(c)) return;
  if (++length_ > sequenceLimit || c >= 0x80) {
    state_ = State::Ground;
    return;
  }
  if (c >= 0x20 && c <= 0x2F) return;  // more than one: nothing known has that
  state_ = State::Ground;
  // G0 and G1 ("ESC ( 0", "ESC ) B"): DEC's line drawing, or code page 437 for any other
  // set. DECALN fills the screen with E.
  if (intermediate_ == '(' || intermediate_ == ')') graphics_[intermediate_ == ')'] = c == '0';
  if (intermediate_ == '#' && c == '8') {
    for (int r = 1; r <= lastRow; ++r) {
      Screen::Row& row = screen_->line(r);
      row.fill(Cell{'E', options_.normal});
    }
    screen_->changed();
    top_ = 1;
    bottom_ = lastRow;
  }
}

void AnsiEmulation::csi(std::uint8_t c) {
  if ((c < 0x20 || c == 0x7F) && sequenceControl(c)) return;
  if (++length_ > sequenceLimit || c >= 0x80) {
    state_ = State::CsiIgnore;
    return csiIgnore(c);
  }
  if (c >= '0' && c <= '9') {
    if (intermediate_) return void(state_ = State::CsiIgnore);
    if (!parameterStarted_) {
      if (parameterCount_ == parameterLimit) return void(state_ = State::CsiIgnore);
      ++parameterCount_;
      parameterStarted_ = true;
    }
    int& value = parameters_[parameterCount_ - 1];
    value = std::min(valueLimit, value * 10 + (c - '0'));
    return;
  }
  if (c == ';') {
    if (intermediate_) return void(state_ = State::CsiIgnore);
    if (!parameterStarted_) {
      if (parameterCount_ == parameterLimit) return void(state_ = State::CsiIgnore);
      ++parameterCount_;  // an empty parameter: its default
    }
    parameterStarted_ = false;
    return;
  }
  if (c >= '<' && c <= '?') {  // a private marker, first or not at all
    if (length_ != 1) return void(state_ = State::CsiIgnore);
    private_ = c;
    return;
  }
  if (c == ':') return void(state_ = State::CsiIgnore);
  if (c >= 0x20 && c <= 0x2F) {
    if (intermediate_) return void(state_ = State::CsiIgnore);
    intermediate_ = c;
    return;
  }
  // A final byte, 0x40 to 0x7E.
  state_ = State::Ground;
  dispatchCsi(c);
}

void AnsiEmulation::csiIgnore(std::uint8_t c) {
  if (sequenceControl(c)) return;
  if (c >= 0x40 && c <= 0x7E) state_ = State::Ground;
}

void AnsiEmulation::maybeMusic(std::uint8_t c) {
  if (c == shiftOut) return endTune();
  if (isMusicByte(c) && music_.size() < musicLimit) {
    music_ += static_cast<char>(c);
    return;
  }
  // Not music: the bare CSI M was DL, and what followed it is shown as it came.
  state_ = State::Ground;
  deleteLines(1);
  const std::string after = std::move(music_);
  music_.clear();
  for (char b : after) ground(static_cast<std::uint8_t>(b));
  if (c != can && c != sub) step(c);
}

void AnsiEmulation::music(std::uint8_t c) {
  if (c == shiftOut) return endTune();
  if (c == esc) {
    endTune();
    return startSequence(State::Escape);
  }
  if (music_.size() >= musicLimit) {  // no end in sight: the rest is text again
    music_.clear();
    state_ = State::Ground;
    return ground(c);
  }
  music_ += static_cast<char>(c);
}

void AnsiEmulation::endTune() {
  if (options_.music) TuneReader(music_, out_->tune).read();
  music_.clear();
  state_ = State::Ground;
}

void AnsiEmulation::dispatchEscape(std::uint8_t final) {
  switch (final) {
    case '7':
      return saveCursor();
    case '8':
      return restoreCursor();
    case 'D':
      return lineFeed();
    case 'E':
      carriageReturn();
      return lineFeed();
    case 'M':
      return reverseIndex();
    case 'H':
      tabStops_[column_] = true;
      return;
    case 'c':
      return fullReset();
    default:
      return;  // keypad modes and the rest: dropped
  }
}

int AnsiEmulation::parameter(int index, int fallback) const {
  const int value = index < parameterCount_ ? parameters_[index] : 0;
  return value == 0 ? fallback : value;
}

void AnsiEmulation::dispatchCsi(std::uint8_t final) {
  if (intermediate_) return;  // none of ours has one
  if (private_ == '?') {
    if (final == 'h' || final == 'l') privateMode(final == 'h');
    return;
  }
  if (private_) return;  // secondary attributes and the like: dropped
  const int n = count(0);
  switch (final) {
    case 'A':
      return cursorUp(n);
    case 'B':
      return cursorDown(n);
    case 'C':
      return moveTo(row_, column_ + n);
    case 'D':
      return moveTo(row_, column_ - n);
    case 'E':
      cursorDown(n);
      return carriageReturn();
    case 'F':
      cursorUp(n);
      return carriageReturn();
    case 'G':
    case '`':
      return moveTo(row_, n);
    case 'a':
      return moveTo(row_, column_ + n);
    case 'd':
      return moveTo(originMode_ ? std::min(top_ + n - 1, bottom_) : n, column_);
    case 'e':
      return cursorDown(n);
    case 'H':
    case 'f': {
      const int row = count(0);
      return moveTo(originMode_ ? std::min(top_ + row - 1, bottom_) : row, count(1));
    }
    case 'J':
      return eraseInDisplay(parameter(0, 0));
    case 'K':
      return eraseInLine(parameter(0, 0));
    case '@':
      return insertCharacters(n);
    case 'P':
      return deleteCharacters(n);
    case 'L':
      return insertLines(n);
    case 'M':
      if (length_ == 1 && options_.flavour == AnsiFlavour::Bbs) {
        state_ = State::MaybeMusic;  // "ESC [ M" alone: music may follow
        music_.clear();
        return;
      }
      return deleteLines(n);
    case 'N':
    case '|':
      state_ = State::Music;
      music_.clear();
      return;
    case 'X':
      return blank(row_, column_, std::min(lastColumn, column_ + n - 1));
    case 'b':
      // The last glyph written, repeated up to the end of the row (the last one there
      // wraps as any glyph does), and written over what is there even in insert mode. A
      // wrap waiting in column 80 goes on waiting: the glyph lands in column 80 again.
      if (!haveLastGlyph_) return;
      if (wrapPending_) {
        screen_->line(row_)[lastColumn - 1] = Cell{lastGlyph_, penAttribute()};
        screen_->changed();
      } else {
        const bool inserting = insertMode_;
        insertMode_ = false;
        for (int k = std::min(n, lastColumn - column_ + 1); k > 0; --k) glyph(lastGlyph_);
        insertMode_ = inserting;
      }
      return;
    case 'm':
      return selectGraphicRendition();
    case 's':
      return saveCursor();
    case 'u':
      return restoreCursor();
    case 'r':
      return setMargins(parameter(0, 1), parameter(1, lastRow));
    case 'n':
      return deviceStatus();
    case 'c':
      if (parameter(0, 0) == 0) out_->answer += "\x1b[?1;2c";  // a VT100 with AVO
      return;
    case 'g':
      if (parameter(0, 0) == 0) tabStops_[column_] = false;
      // 3 (every character stop) and 5 (every stop of any kind) clear them all.
      if (parameter(0, 0) == 3 || parameter(0, 0) == 5) tabStops_.fill(false);
      return;
    case 'I':
      return tab(n);
    case 'Z':
      return backTab(n);
    case 'S':
    case 'T':
      screen_->setAttribute(penAttribute());
      return screen_->scrollArea(top_, bottom_, final == 'S' ? n : -n);
    case 'h':
      return mode(true);
    case 'l':
      return mode(false);
    default:
      return;  // unknown: dropped
  }
}

void AnsiEmulation::privateMode(bool set) {
  for (int i = 0; i < parameterCount_; ++i) {
    switch (parameters_[i]) {
      case 1:
        applicationKeys_ = set;
        break;
      case 3:
        // 132 or 80 columns: the screen stays 80 wide, but clears with no margins and the
        // cursor at home, as a VT100's does on the change.
        top_ = 1;
        bottom_ = lastRow;
        blank(0, 0, 0);
        moveTo(1, 1);
        break;
      case 6:
        originMode_ = set;
        moveTo(originMode_ ? top_ : 1, 1);
        break;
      case 7:
        autowrap_ = set;
        if (!set) wrapPending_ = false;
        break;
      case 25:
        screen_->showCursor(set);
        break;
      default:
        break;
    }
  }
}

void AnsiEmulation::mode(bool set) {
  for (int i = 0; i < parameterCount_; ++i)
    if (parameters_[i] == 4) insertMode_ = set;
}

void AnsiEmulation::selectGraphicRendition() {
  const int total = std::max(parameterCount_, 1);
  for (int i = 0; i < total; ++i) {
    const int v = i < parameterCount_ ? parameters_[i] : 0;
    if (v == 0) {
      pen_ = Pen{};
      pen_.foreground = options_.normal & 15;
      pen_.background = options_.normal >> 4;
    } else if (v == 1) {
      pen_.bold = true;
    } else if (v == 5 || v == 6) {
      pen_.blink = true;
    } else if (v == 7) {
      pen_.reverse = true;
    } else if (v == 8) {
      pen_.concealed = true;
    } else if (v == 22) {
      pen_.bold = false;
    } else if (v == 25) {
      pen_.blink = false;
    } else if (v == 27) {
      pen_.reverse = false;
    } else if (v == 28) {
      pen_.concealed = false;
    } else if (v >= 30 && v <= 37) {
      pen_.foreground = pcColour[v - 30];
    } else if (v == 39) {
      pen_.foreground = options_.normal & 15;
    } else if (v >= 40 && v <= 47) {
      pen_.background = pcColour[v - 40];
    } else if (v == 49) {
      pen_.background = options_.normal >> 4;
    } else if (v >= 90 && v <= 97) {
      pen_.foreground = pcColour[v - 90] | 8;
    } else if (v >= 100 && v <= 107) {
      pen_.background = pcColour[v - 100] | 8;
    } else if (v == 38 || v == 48) {
      // 256 colours ("5;n") keep their first 16; direct colour ("2;r;g;b") is passed over.
      const int kind = i + 1 < parameterCount_ ? parameters_[i + 1] : 0;
      if (kind == 5 && i + 2 < parameterCount_) {
        const int index = parameters_[i + 2];
        if (index < 16) {
          const std::uint8_t colour = pcColour[index & 7] | (index & 8);
          (v == 38 ? pen_.foreground : pen_.background) = colour;
        }
        i += 2;
      } else if (kind == 2) {
        i += 4;
      } else {
        return;  // malformed: the rest of the sequence is not read
      }
    }
    // Faint, italic, underline and the rest have no place in a cell: passed over.
  }
}

void AnsiEmulation::deviceStatus() {
  const int what = parameter(0, 0);
  if (what == 5) {
    out_->answer += "\x1b[0n";
  } else if (what == 6) {
    // In origin mode the row counts from the top margin; a cursor put above it (a restore
    // of a place saved before the margins) reports row 1, never a number below it.
    const int row = originMode_ ? std::max(1, row_ - top_ + 1) : row_;
    out_->answer += "\x1b[" + std::to_string(row) + ";" + std::to_string(column_) + "R";
  }
}

// The pen as a cell's attribute: bold brightens the foreground, blink the background
// (sixteen background colours, as ANSI art draws them), reverse swaps the two, and
// concealed text has its background's colour.
std::uint8_t AnsiEmulation::penAttribute() const {
  int foreground = pen_.foreground | (pen_.bold ? 8 : 0);
  int background = pen_.background | (pen_.blink ? 8 : 0);
  if (pen_.reverse) std::swap(foreground, background);
  if (pen_.concealed) foreground = background;
  return static_cast<std::uint8_t>(background << 4 | foreground);
}

void AnsiEmulation::glyph(std::uint8_t c) {
  if (wrapPending_) {
    wrapPending_ = false;
    carriageReturn();
    lineFeed();
  }
  Screen::Row& row = screen_->line(row_);
  if (insertMode_) std::copy_backward(row.begin() + column_ - 1, row.end() - 1, row.end());
  row[column_ - 1] = Cell{c, penAttribute()};
  screen_->changed();
  lastGlyph_ = c;
  haveLastGlyph_ = true;
  if (column_ < lastColumn) {
    ++column_;
  } else if (autowrap_) {
    if (options_.flavour == AnsiFlavour::Bbs) {
      carriageReturn();
      lineFeed();
    } else {
      wrapPending_ = true;
    }
  }
}

void AnsiEmulation::lineFeed() {
  wrapPending_ = false;
  if (row_ == bottom_) {
    screen_->setAttribute(penAttribute());
    screen_->scrollArea(top_, bottom_, 1);
  } else if (row_ < lastRow) {
    ++row_;
  }
}

void AnsiEmulation::reverseIndex() {
  wrapPending_ = false;
  if (row_ == top_) {
    screen_->setAttribute(penAttribute());
    screen_->scrollArea(top_, bottom_, -1);
  } else if (row_ > 1) {
    --row_;
  }
}

void AnsiEmulation::carriageReturn() {
  wrapPending_ = false;
  column_ = 1;
}

void AnsiEmulation::backspace() {
  wrapPending_ = false;
  if (column_ > 1) --column_;
}

// From column 80 a tab goes nowhere, and a wrap waiting there still waits.
void AnsiEmulation::tab(int count) {
  if (column_ < lastColumn) wrapPending_ = false;
  for (; count > 0 && column_ < lastColumn; --count) {
    do ++column_;
    while (column_ < lastColumn && !tabStops_[column_]);
  }
}

void AnsiEmulation::backTab(int count) {
  wrapPending_ = false;
  for (; count > 0 && column_ > 1; --count) {
    do --column_;
    while (column_ > 1 && !tabStops_[column_]);
  }
}

void AnsiEmulation::moveTo(int row, int column) {
  wrapPending_ = false;
  const int low = originMode_ ? top_ : 1, high = originMode_ ? bottom_ : lastRow;
  row_ = std::clamp(row, low, high);
  column_ = std::clamp(column, 1, lastColumn);
}

// Up and down stop at the margins when the cursor is inside them, at the screen's edge
// otherwise.
void AnsiEmulation::cursorUp(int count) {
  const int limit = row_ >= top_ ? top_ : 1;
  wrapPending_ = false;
  row_ = std::max(limit, row_ - count);
}

void AnsiEmulation::cursorDown(int count) {
  const int limit = row_ <= bottom_ ? bottom_ : lastRow;
  wrapPending_ = false;
  row_ = std::min(limit, row_ + count);
}

// Blanks in the pen's colours; row 0 blanks all of rows 1 to 24. Erasing leaves a wrap
// waiting in column 80 waiting, as the editing of characters does.
void AnsiEmulation::blank(int row, int from, int to) {
  const Cell blankCell{' ', penAttribute()};
  if (row == 0) {
    for (int r = 1; r <= lastRow; ++r) screen_->line(r).fill(blankCell);
  } else if (from <= to) {
    Screen::Row& cells = screen_->line(row);
    std::fill(cells.begin() + from - 1, cells.begin() + to, blankCell);
  }
  screen_->changed();
}

void AnsiEmulation::eraseInDisplay(int how) {
  if (how == 0) {
    blank(row_, column_, lastColumn);
    for (int r = row_ + 1; r <= lastRow; ++r) blank(r, 1, lastColumn);
  } else if (how == 1) {
    for (int r = 1; r < row_; ++r) blank(r, 1, lastColumn);
    blank(row_, 1, column_);
  } else if (how == 2) {
    blank(0, 0, 0);
    if (options_.flavour == AnsiFlavour::Bbs) moveTo(originMode_ ? top_ : 1, 1);
  }
}

void AnsiEmulation::eraseInLine(int how) {
  if (how == 0) blank(row_, column_, lastColumn);
  if (how == 1) blank(row_, 1, column_);
  if (how == 2) blank(row_, 1, lastColumn);
}

void AnsiEmulation::insertCharacters(int count) {
  Screen::Row& row = screen_->line(row_);
  count = std::min(count, lastColumn - column_ + 1);
  std::copy_backward(row.begin() + column_ - 1, row.end() - count, row.end());
  blank(row_, column_, column_ + count - 1);
}

void AnsiEmulation::deleteCharacters(int count) {
  Screen::Row& row = screen_->line(row_);
  count = std::min(count, lastColumn - column_ + 1);
  std::copy(row.begin() + column_ - 1 + count, row.end(), row.begin() + column_ - 1);
  blank(row_, lastColumn - count + 1, lastColumn);
}

// Lines come and go below the cursor inside the margins only; the cursor stays, and so does
// a wrap waiting in column 80.
void AnsiEmulation::insertLines(int count) {
  if (row_ < top_ || row_ > bottom_) return;
  screen_->setAttribute(penAttribute());
  screen_->scrollArea(row_, bottom_, -count);
}

void AnsiEmulation::deleteLines(int count) {
  if (row_ < top_ || row_ > bottom_) return;
  screen_->setAttribute(penAttribute());
  screen_->scrollArea(row_, bottom_, count);
}

// Margins upside down are the whole screen again (a region of one row is a region). The
// cursor goes home either way.
void AnsiEmulation::setMargins(int top, int bottom) {
  bottom = std::min(bottom, lastRow);
  if (top <= bottom) {
    top_ = top;
    bottom_ = bottom;
  } else {
    top_ = 1;
    bottom_ = lastRow;
  }
  moveTo(originMode_ ? top_ : 1, 1);
}

void AnsiEmulation::fullReset() {
  reset();
  blank(0, 0, 0);
  screen_->showCursor(true);
  moveTo(1, 1);
}

void AnsiEmulation::saveCursor() {
  saved_ = Saved{row_, column_, pen_, originMode_};
}

void AnsiEmulation::restoreCursor() {
  pen_ = saved_.pen;
  originMode_ = saved_.originMode;
  // The position as it was saved, even outside margins set since.
  wrapPending_ = false;
  row_ = saved_.row;
  column_ = saved_.column;
}

}  // namespace telvaro

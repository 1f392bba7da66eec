// The ANSI emulation: received bytes interpreted as ANSI-BBS and VT100 control sequences
// into the 80 x 25 screen model, rows 1 to 24 (row 25 is the program's status line and is
// never touched). Pure, like the character writer beside it: bytes go in, cells change, and
// what is owed to the line (cursor reports, the device attributes) and to the speaker comes
// back in `AnsiOutput`. Nothing received reaches the host terminal except as cells.
//
// Every sequence is parsed as it streams by, in pieces of any size: a stream split at any
// byte gives the same screen as the whole. An unknown or malformed sequence is dropped
// whole, and one longer than `sequenceLimit` bytes is dropped too. C0 codes the emulation
// does not act on are written as their code page 437 glyphs, as BBS art expects. DEC's
// line-drawing set (ESC ( 0, and through SO as a VT100) is drawn with the code page's boxes.
//
// Two flavours differ where ANSI-BBS programs and VT100 hosts disagree:
//   Bbs  a character written in column 80 wraps at once (the console writer's rule, and
//        what the "ansi" terminfo entry, automatic margins without the delayed wrap,
//        tells curses programs); ED 2 homes the cursor; a form feed clears and homes.
//   Vt   the VT100 rule: the cursor waits in column 80 until the next character; ED 2
//        leaves the cursor; a form feed is a line feed.
//
// ANSI music ("ESC [ N ...", "ESC [ | ...", and a bare "ESC [ M" followed by a music
// string, each ending with code 14) is consumed; its notes come back in `tune`. A bare
// "ESC [ M" is also DL with its default: the bytes after it decide, and the first one
// that cannot be part of a music string makes it DL (nothing after it is lost).
//
// Rows and columns count from 1, as in the model.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/screen.h"

namespace telvaro {

enum class AnsiFlavour : std::uint8_t { Bbs, Vt };

struct AnsiOptions {
  AnsiFlavour flavour = AnsiFlavour::Bbs;
  bool music = true;           // false: music is consumed silently
  std::uint8_t normal = 0x07;  // the attribute SGR 0 comes back to
};

// One note of a tune; hertz 0 is a rest.
struct AnsiNote {
  int hertz = 0;
  int millis = 0;
  bool operator==(const AnsiNote&) const = default;
};

struct AnsiOutput {
  std::string answer;          // bytes owed to the line, in order
  int bells = 0;               // bells received
  std::vector<AnsiNote> tune;  // notes of the music received, in order
};

class AnsiEmulation {
 public:
  static constexpr std::size_t sequenceLimit = 64;  // bytes after ESC
  static constexpr std::size_t musicLimit = 1024;   // bytes of one music string
  static constexpr int parameterLimit = 16;

  AnsiEmulation() : AnsiEmulation(AnsiOptions{}) {}
  explicit AnsiEmulation(AnsiOptions options);

  const AnsiOptions& options() const { return options_; }
  // Back to the state at power-on (pen, margins, tab stops, modes, the saved cursor);
  // the screen is left as it is.
  void reset();
  // Interprets `bytes` into `screen`, appending what is owed to `out`.
  void feed(Screen& screen, std::string_view bytes, AnsiOutput& out);
  // A bare "ESC [ M" still waiting to learn whether music follows is taken as DL now. For
  // a stream that has ended (a test comparing screens, a switch turned off).
  void settle(Screen& screen, AnsiOutput& out);

  // Whether the cursor is waiting in column 80 for the next character (the Vt flavour).
  bool wrapPending() const { return wrapPending_; }
  // DECCKM: the host asked for the cursor keys as ESC O A (not ESC [ A).
  bool applicationCursorKeys() const { return applicationKeys_; }

 private:
  enum class State : std::uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    Csi,
    CsiIgnore,   // malformed or too long: dropped up to its final byte
    MaybeMusic,  // after a bare CSI M
    Music,
  };
  struct Pen {
    std::uint8_t foreground = 7, background = 0;  // colour numbers 0 to 15
    bool bold = false, blink = false, reverse = false, concealed = false;
  };
  struct Saved {
    int row = 1, column = 1;
    Pen pen;
    bool originMode = false;
  };

  std::size_t text(std::string_view bytes, std::size_t at);
  void step(std::uint8_t c);
  void ground(std::uint8_t c);
  bool control(std::uint8_t c);  // a C0 the emulation acts on; false: not one
  bool sequenceControl(std::uint8_t c);
  void escape(std::uint8_t c);
  void escapeIntermediate(std::uint8_t c);
  void csi(std::uint8_t c);
  void csiIgnore(std::uint8_t c);
  void maybeMusic(std::uint8_t c);
  void music(std::uint8_t c);
  void startSequence(State state);
  void dispatchEscape(std::uint8_t final);
  void dispatchCsi(std::uint8_t final);
  void privateMode(bool set);
  void mode(bool set);
  void selectGraphicRendition();
  void deviceStatus();
  void endTune();

  void glyph(std::uint8_t c);
  void lineFeed();
  void reverseIndex();
  void carriageReturn();
  void backspace();
  void tab(int count);
  void backTab(int count);
  void moveTo(int row, int column);
  void cursorUp(int count);
  void cursorDown(int count);
  void eraseInDisplay(int how);
  void eraseInLine(int how);
  void blank(int row, int from, int to);  // columns from..to of a row, inclusive
  void insertCharacters(int count);
  void deleteCharacters(int count);
  void insertLines(int count);
  void deleteLines(int count);
  void setMargins(int top, int bottom);
  void fullReset();
  void saveCursor();
  void restoreCursor();
  std::uint8_t penAttribute() const;
  int parameter(int index, int fallback) const;  // 0 or missing: fallback
  int count(int index) const { return parameter(index, 1); }

  AnsiOptions options_;
  Screen* screen_ = nullptr;  // during feed
  AnsiOutput* out_ = nullptr;
  int row_ = 1, column_ = 1;  // the cursor during feed

  State state_ = State::Ground;
  std::size_t length_ = 0;  // bytes of the sequence so far
  std::array<int, parameterLimit> parameters_{};
  int parameterCount_ = 0;
  bool parameterStarted_ = false;
  std::uint8_t private_ = 0;       // '?', '>', '=', '<' or 0
  std::uint8_t intermediate_ = 0;  // the one intermediate byte, or 0
  std::string music_;

  Pen pen_;
  Saved saved_;                         // ESC 7
  int savedRow_ = 1, savedColumn_ = 1;  // CSI s
  bool wrapPending_ = false;
  bool autowrap_ = true;
  bool originMode_ = false;
  bool insertMode_ = false;
  bool applicationKeys_ = false;
  std::array<bool, 2> graphics_{};  // G0 and G1 are DEC's line drawing
  bool shifted_ = false;            // SO: G1 in use
  int top_ = 1, bottom_ = Screen::scrollRows;
  std::array<bool, Screen::columns + 1> tabStops_{};
  std::uint8_t lastGlyph_ = ' ';
  bool haveLastGlyph_ = false;
};

}  // namespace telvaro

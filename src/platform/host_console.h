// The host terminal as the PC's console: an ncursesw screen on /dev/tty that shows the
// 80 x 25 model (code page 437 glyphs, 16 colours, the cursor), the keyboard decoded into
// PC key values, and the bell as the tone generator.
//
// The terminal is put in raw mode, so Ctrl-C, Ctrl-Z, Ctrl-\, Ctrl-S and Ctrl-Q are keys
// like any other. Its modes are restored on every way out: destruction, an uncaught
// exception (std::terminate), exit(), and SIGTERM, SIGHUP, SIGINT and SIGQUIT, whose
// handlers restore and then let the signal end the program as it would have.
//
// A host window smaller than 80 x 25 shows a notice instead of the screen until it is
// large enough again.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "core/screen.h"
#include "platform/key_decode.h"
#include "platform/platform.h"

struct screen;  // ncurses' SCREEN

namespace telvaro {

class HostConsole : public Display, public Keyboard, public Tone {
 public:
  // Takes over the controlling terminal (/dev/tty). Failure 68 when there is none.
  HostConsole();
  ~HostConsole() override;
  HostConsole(const HostConsole&) = delete;
  HostConsole& operator=(const HostConsole&) = delete;

  // Draws the cells that changed since the last call; nothing when the model did not.
  void present(const Screen& screen) override;
  // Never waits. Reads what the host sent and returns the next complete key, or empty.
  KeyValue poll() override;
  // Rings the terminal bell once, whatever the frequency: a terminal has no other tone.
  void sound(int hertz, double ticks) override;

  // Readable when a key may be waiting (for Clock::idle).
  int inputFd() const { return fd_; }

 private:
  enum class ColourMode : std::uint8_t { Sixteen, Eight, None };
  void setUpColours();
  void updateSize();
  void showSizeNotice();
  void drawCell(int row, int column, Cell cell);
  int scrolledBy(const Screen& screen) const;
  void scrollShown(int k);
  void readInput();

  std::FILE* tty_ = nullptr;
  int fd_ = -1;
  ::screen* curses_ = nullptr;
  bool utf8_ = true;
  ColourMode colours_ = ColourMode::None;
  KeyDecoder decoder_;

  // What the host terminal shows now.
  Screen shown_;
  std::uint64_t shownGeneration_ = 0;
  bool redrawAll_ = true;
  std::array<bool, Screen::rows> rowDirty_{};  // host row not known to match shown_
  int cursorShown_ = -1;                       // curs_set state, -1 unknown
  bool tooSmall_ = false;
  bool noticeShown_ = false;
};

}  // namespace telvaro

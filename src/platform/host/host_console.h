// The host terminal as the PC's console: /dev/tty, described by its terminfo entry (through
// ncursesw's terminfo layer), shows the 80 x 25 model (code page 437 glyphs, 16 colours,
// the cursor) frame by frame as HostFrame draws it; the keyboard is decoded into PC key
// values, and the bell is the tone generator. A terminal that cannot address the cursor is
// refused.
//
// The terminal is put in raw mode, so Ctrl-C, Ctrl-Z, Ctrl-\, Ctrl-S and Ctrl-Q are keys
// like any other. Its modes are restored on every way out: destruction, an uncaught
// exception (std::terminate), exit(), and SIGTERM, SIGHUP, SIGINT and SIGQUIT, each of
// which also runs the ending actions (ending.h). SIGTERM, SIGHUP and SIGINT (and the host
// terminal going away) are handed to the program through endingSignal, so that it closes
// its files before it goes; a second signal, SIGQUIT, or a program that has not gone
// within 5 seconds is ended at once, the terminal restored. A stop (SIGTSTP, sent from
// outside: Ctrl-Z is a key) gives the shell its terminal back as it was; continued, the
// program takes it over again and redraws the whole screen.
//
// A host window smaller than 80 x 25 shows a notice instead of the screen until it is
// large enough again. The window size is asked only after the resize signal, which makes
// the signal descriptor readable for the program's one wait.
//
// Type-ahead: keys are taken from the host terminal a batch at a time (what one read
// brings, at most 4 KiB) and only once the last batch is used up; the rest waits in the
// host terminal, so a paste is sent whole at the speed the line takes it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/screen/host_render.h"
#include "platform/host/key_decode.h"
#include "platform/platform.h"
#include "platform/screen/screen.h"

namespace telvaro {

class HostConsole : public Display, public Keyboard, public Tone {
 public:
  // Takes over the controlling terminal (/dev/tty). Failure 68 when there is none, or
  // when its TERM is unknown or cannot address the cursor.
  HostConsole();
  ~HostConsole() override;
  HostConsole(const HostConsole&) = delete;
  HostConsole& operator=(const HostConsole&) = delete;

  // Draws the cells that changed since the last call; nothing when the model did not.
  void present(const Screen& screen) override;
  // Never waits. Returns the next complete key, or empty; reads the host only when the
  // keys it read before are used up.
  KeyValue poll() override;
  int dueMillis() override;
  int endingSignal() override;
  // Rings the terminal bell once, whatever the frequency: a terminal has no other tone.
  void sound(int hertz, double ticks) override;

  // Readable when a key may be waiting (for the clock's wait).
  int inputFd() const { return fd_; }
  // Readable after a resize (for the clock's wait, which drains it).
  int signalFd() const;

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  void setUpStrings();
  void updateSize();
  void showSizeNotice();
  void readInput(TimePoint now);
  void emit(const std::string& bytes);

  std::FILE* tty_ = nullptr;
  int fd_ = -1;
  bool utf8_ = true;
  KeyDecoder decoder_;
  TimePoint lastRead_{};
  bool moreWaiting_ = false;  // the last read did not take all the host had

  HostStrings strings_;
  HostFrame frame_{strings_};
  std::string out_;
  std::uint64_t shownGeneration_ = ~std::uint64_t{0};
  int rows_ = 0, columns_ = 0;
  bool tooSmall_ = false;
  bool noticeShown_ = false;
  bool redraw_ = true;  // the host terminal lost what it showed
};

}  // namespace telvaro

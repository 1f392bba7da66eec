#include "platform/host_console.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "errors/failure.h"
#include "platform/cp437.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <ncursesw/curses.h>

namespace telvaro {

namespace {

constexpr const char* sizeNotice = "Please enlarge the window to 80 x 25";

// What puts the host terminal back the way it was, kept where a signal handler can use
// it: only write() and tcsetattr(), both safe there. One console per process.
struct HostRestore {
  volatile std::sig_atomic_t armed = 0;
  int fd = -1;
  termios modes{};
  std::array<char, 512> text{};
  std::size_t textLength = 0;
};
HostRestore hostRestore;
volatile std::sig_atomic_t resizePending = 0;

void restoreHostTerminal() noexcept {
  if (!hostRestore.armed) return;
  hostRestore.armed = 0;
  [[maybe_unused]] ssize_t r =
      ::write(hostRestore.fd, hostRestore.text.data(), hostRestore.textLength);
  ::tcsetattr(hostRestore.fd, TCSANOW, &hostRestore.modes);
}

extern "C" void onEndingSignal(int signal) {
  restoreHostTerminal();
  // The handler was reset on entry; the signal, raised again, ends the program as before.
  ::raise(signal);
}

extern "C" void onResize(int) {
  resizePending = 1;
}

constexpr std::array endingSignals{SIGTERM, SIGHUP, SIGINT, SIGQUIT};
std::array<struct sigaction, endingSignals.size()> previousEnding{};
struct sigaction previousResize {};
std::terminate_handler previousTerminate = nullptr;

void onTerminate() {
  restoreHostTerminal();
  if (previousTerminate) previousTerminate();
  std::abort();
}

void installHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = onEndingSignal;
  action.sa_flags = SA_RESETHAND;
  for (std::size_t i = 0; i < endingSignals.size(); ++i)
    ::sigaction(endingSignals[i], &action, &previousEnding[i]);
  // No SA_RESTART: the signal wakes an idle poll so that the new size is drawn at once.
  action.sa_handler = onResize;
  action.sa_flags = 0;
  ::sigaction(SIGWINCH, &action, &previousResize);
  previousTerminate = std::set_terminate(onTerminate);
  static bool atExitRegistered = false;
  if (!atExitRegistered) std::atexit([] { restoreHostTerminal(); });
  atExitRegistered = true;
}

void removeHandlers() {
  for (std::size_t i = 0; i < endingSignals.size(); ++i)
    ::sigaction(endingSignals[i], &previousEnding[i], nullptr);
  ::sigaction(SIGWINCH, &previousResize, nullptr);
  std::set_terminate(previousTerminate);
}

// The terminfo strings that end full-screen mode, padding ("$<5>") removed.
void prepareRestoreText(int fd, const termios& modes) {
  std::string text;
  for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
    const char* cap = tigetstr(name);
    if (cap == nullptr || cap == reinterpret_cast<const char*>(-1)) continue;
    for (const char* p = cap; *p != '\0'; ++p) {
      if (p[0] == '$' && p[1] == '<') {
        while (*p != '\0' && *p != '>') ++p;
        if (*p == '\0') break;
        continue;
      }
      text += *p;
    }
  }
  hostRestore.fd = fd;
  hostRestore.modes = modes;
  hostRestore.textLength = std::min(text.size(), hostRestore.text.size());
  std::memcpy(hostRestore.text.data(), text.data(), hostRestore.textLength);
  hostRestore.armed = 1;
}

// The PC palette (black, blue, green, cyan, red, magenta, brown, light grey) in the
// terminal's ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<short, 8> pcToAnsi{0, 4, 2, 6, 1, 5, 3, 7};
short ansiColour(int pc) {
  return static_cast<short>(pcToAnsi[pc & 7] + (pc & 8));
}

// Without a UTF-8 locale only ASCII can be shown; lines and blocks get look-alikes.
wchar_t asciiGlyph(std::uint8_t byte) {
  char32_t cp = cp437ToUnicode(byte);
  if (cp >= 0x20 && cp < 0x7F) return static_cast<wchar_t>(cp);
  if (cp == 0x2500 || cp == 0x2550) return L'-';
  if (cp == 0x2502 || cp == 0x2551) return L'|';
  if (cp > 0x2500 && cp < 0x2580) return L'+';
  if (cp >= 0x2580 && cp < 0x25A0) return L'#';
  return L'?';
}

}  // namespace

HostConsole::HostConsole() {
  std::setlocale(LC_ALL, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  decoder_ = KeyDecoder(utf8_);
  tty_ = std::fopen("/dev/tty", "r+e");
  termios modes{};
  if (tty_ == nullptr || ::tcgetattr(fileno(tty_), &modes) != 0) {
    if (tty_ != nullptr) std::fclose(tty_);
    throw Failure(code::deviceUnavailable, "open the host terminal /dev/tty");
  }
  fd_ = fileno(tty_);
  // Ours are in place first, so ncurses installs no SIGINT, SIGTERM or SIGWINCH handler.
  installHandlers();
  set_escdelay(static_cast<int>(KeyDecoder::escapeWait.count()));
  curses_ = newterm(nullptr, tty_, tty_);
  if (curses_ == nullptr) {
    removeHandlers();
    std::fclose(tty_);
    throw Failure(code::deviceUnavailable, "set up the host terminal (TERM unknown?)");
  }
  set_term(curses_);
  // A terminal that cannot place the cursor (TERM=dumb) would draw every row on one line.
  const char* cursorAddress = tigetstr("cup");
  if (cursorAddress == nullptr || cursorAddress == reinterpret_cast<const char*>(-1)) {
    std::string detail =
        std::string("the host terminal (TERM=") + termname() + ") cannot place the cursor";
    endwin();
    delscreen(curses_);
    ::tcsetattr(fd_, TCSANOW, &modes);
    removeHandlers();
    std::fclose(tty_);
    throw Failure(code::deviceUnavailable, detail);
  }
  prepareRestoreText(fd_, modes);
  raw();  // also clears IXON: Ctrl-S and Ctrl-Q are keys
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  typeahead(-1);  // keys waiting must not hold back the screen: poll() reads them
  // No meta(): its smm string switches xterm to 8-bit Meta, and Alt must come as ESC x.
  termios eightBit{};
  ::tcgetattr(fd_, &eightBit);
  eightBit.c_iflag &= ~static_cast<tcflag_t>(ISTRIP);
  ::tcsetattr(fd_, TCSANOW, &eightBit);
  def_prog_mode();
  curs_set(0);
  cursorShown_ = 0;
  setUpColours();
  for (const auto& [name, keyCode] : terminfoKeyNames()) {
    const char* sequence = tigetstr(name.c_str());
    if (sequence != nullptr && sequence != reinterpret_cast<const char*>(-1))
      decoder_.addSequence(sequence, keyCode);
  }
  updateSize();
}

HostConsole::~HostConsole() {
  hostRestore.armed = 0;
  endwin();
  delscreen(curses_);
  ::tcsetattr(fd_, TCSANOW, &hostRestore.modes);
  removeHandlers();
  std::fclose(tty_);
}

void HostConsole::setUpColours() {
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 256)
    colours_ = ColourMode::Sixteen;
  else if (COLORS >= 8 && COLOR_PAIRS >= 64)
    colours_ = ColourMode::Eight;
  else
    return;
  // Pair number = background * n + foreground; pair 0 is black on black.
  int n = colours_ == ColourMode::Sixteen ? 16 : 8;
  assume_default_colors(ansiColour(0), ansiColour(0));
  for (int background = 0; background < n; ++background)
    for (int foreground = 0; foreground < n; ++foreground)
      if (background != 0 || foreground != 0)
        init_pair(static_cast<short>(background * n + foreground), ansiColour(foreground),
                  ansiColour(background));
}

void HostConsole::drawCell(int row, int column, Cell cell) {
  int foreground = cell.attr & 15;
  int background = cell.attr >> 4;
  attr_t attrs = A_NORMAL;
  int pair = 0;
  switch (colours_) {
    case ColourMode::Sixteen:
      pair = background * 16 + foreground;
      break;
    case ColourMode::Eight:  // bright foreground as bold; bright background as the dim one
      pair = (background & 7) * 8 + (foreground & 7);
      if (foreground & 8) attrs |= A_BOLD;
      break;
    case ColourMode::None:
      if ((background & 7) != 0 && (foreground & 7) == 0) attrs |= A_REVERSE;
      if (foreground & 8) attrs |= A_BOLD;
      break;
  }
  wchar_t text[2] = {utf8_ ? static_cast<wchar_t>(cp437ToUnicode(cell.ch)) : asciiGlyph(cell.ch),
                     L'\0'};
  cchar_t glyph{};
  setcchar(&glyph, text, attrs, static_cast<short>(pair), nullptr);
  // At row 25, column 80 adding would push the cursor past the end; inserting does not.
  if (row == Screen::rows && column == Screen::columns)
    mvwins_wch(stdscr, row - 1, column - 1, &glyph);
  else
    mvwadd_wch(stdscr, row - 1, column - 1, &glyph);
}

void HostConsole::updateSize() {
  resizePending = 0;
  winsize size{};
  if (::ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  if (size.ws_row != LINES || size.ws_col != COLS) {
    resizeterm(size.ws_row, size.ws_col);
    redrawAll_ = true;
    noticeShown_ = false;
  }
  tooSmall_ = size.ws_row < Screen::rows || size.ws_col < Screen::columns;
}

void HostConsole::showSizeNotice() {
  werase(stdscr);
  int pair = colours_ == ColourMode::None ? 0 : 7;  // light grey on black in both modes
  wattr_set(stdscr, A_NORMAL, static_cast<short>(pair), nullptr);
  mvwaddstr(stdscr, 0, 0, sizeNotice);
  wattr_set(stdscr, A_NORMAL, 0, nullptr);
  curs_set(0);
  cursorShown_ = 0;
  wnoutrefresh(stdscr);
  doupdate();
  noticeShown_ = true;
  redrawAll_ = true;  // the screen comes back whole
}

// Rows 1 to 24 of the model moved up by how many rows since the last frame (0: none
// found). Found by matching, so that a flood redraws one new row, not all 24.
int HostConsole::scrolledBy(const Screen& screen) const {
  auto sameRow = [&](int modelRow, int shownRow) {
    if (rowDirty_[shownRow - 1]) return false;
    for (int column = 1; column <= Screen::columns; ++column)
      if (!(screen.cell(modelRow, column) == shown_.cell(shownRow, column))) return false;
    return true;
  };
  if (sameRow(1, 1)) return 0;
  for (int k = 1; k < Screen::scrollRows; ++k) {
    bool match = true;
    for (int row = 1; match && row <= Screen::scrollRows - k; ++row) match = sameRow(row, row + k);
    if (match) return k;
  }
  return 0;
}

// Moves rows 1 to 24 of the host screen and of our copy of it up by `k`.
void HostConsole::scrollShown(int k) {
  wsetscrreg(stdscr, 0, Screen::scrollRows - 1);
  scrollok(stdscr, TRUE);
  wscrl(stdscr, k);
  scrollok(stdscr, FALSE);
  for (int row = 1; row <= Screen::scrollRows; ++row) {
    bool fromBelow = row + k <= Screen::scrollRows;
    for (int column = 1; column <= Screen::columns && fromBelow; ++column)
      shown_.cell(row, column) = shown_.cell(row + k, column);
    rowDirty_[row - 1] = fromBelow ? rowDirty_[row + k - 1] : true;
  }
}

void HostConsole::present(const Screen& screen) {
  updateSize();
  if (tooSmall_) {
    if (!noticeShown_) showSizeNotice();
    return;
  }
  bool cursorSame = shown_.row() == screen.row() && shown_.column() == screen.column() &&
                    cursorShown_ == (screen.cursorVisible() ? 1 : 0);
  if (!redrawAll_ && screen.generation() == shownGeneration_ && cursorSame) return;
  if (redrawAll_) {
    werase(stdscr);
    clearok(curscr, TRUE);
    rowDirty_.fill(true);
  } else if (int k = scrolledBy(screen); k > 0) {
    scrollShown(k);
  }
  for (int row = 1; row <= Screen::rows; ++row) {
    for (int column = 1; column <= Screen::columns; ++column) {
      const Cell& cell = screen.cell(row, column);
      if (!rowDirty_[row - 1] && cell == shown_.cell(row, column)) continue;
      drawCell(row, column, cell);
      shown_.cell(row, column) = cell;
    }
    rowDirty_[row - 1] = false;
  }
  int wantCursor = screen.cursorVisible() ? 1 : 0;
  if (wantCursor != cursorShown_) curs_set(wantCursor);
  cursorShown_ = wantCursor;
  shown_.moveTo(screen.row(), screen.column());
  wmove(stdscr, screen.row() - 1, screen.column() - 1);
  wnoutrefresh(stdscr);
  doupdate();
  shownGeneration_ = screen.generation();
  redrawAll_ = false;
}

void HostConsole::readInput() {
  auto now = std::chrono::steady_clock::now();
  char buffer[4096];
  for (;;) {
    pollfd ready{fd_, POLLIN, 0};
    int r = ::poll(&ready, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    if ((ready.revents & POLLIN) == 0) break;  // hung up
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), now);
    if (static_cast<std::size_t>(n) < sizeof buffer) return;
  }
  // The host terminal went away: end as a hang-up ends the program.
  ::raise(SIGHUP);
}

KeyValue HostConsole::poll() {
  readInput();
  return decoder_.next(std::chrono::steady_clock::now());
}

void HostConsole::sound(int, double) {
  ::beep();
}

}  // namespace telvaro

#include "platform/host/host_console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "platform/screen/cp437.h"
#include "platform/ending.h"
#include "platform/failure.h"
#include "platform/posix_fd.h"
#include "platform/host/terminfo.h"

namespace telvaro {

namespace {

constexpr const char* sizeNotice = "Please enlarge the window to 80 x 25";

// What puts the host terminal back the way it was, kept where a signal handler can use
// it: only write() and tcsetattr(), both safe there. One console per process. The text
// has two copies: a resize prepares the other one and then switches, so a handler never
// sees one half made.
struct HostRestore {
  volatile std::sig_atomic_t armed = 0;
  int fd = -1;
  termios modes{};
  termios rawModes{};
  struct Text {
    std::array<char, 512> bytes{};
    std::size_t length = 0;
  };
  std::array<Text, 2> texts{};
  volatile std::sig_atomic_t current = 0;
  Text setUp;  // what puts full-screen mode back after a stop
};
HostRestore hostRestore;
volatile std::sig_atomic_t resizePending = 1;
// Continued after a stop: the host terminal shows what the shell left there.
volatile std::sig_atomic_t redrawPending = 0;
int resizeSignalFd = -1;

void restoreHostTerminal() noexcept {
  if (!hostRestore.armed) return;
  hostRestore.armed = 0;
  const HostRestore::Text& text = hostRestore.texts[hostRestore.current];
  [[maybe_unused]] ssize_t r = ::write(hostRestore.fd, text.bytes.data(), text.length);
  ::tcsetattr(hostRestore.fd, TCSANOW, &hostRestore.modes);
}

void wakeTheWait() noexcept {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(resizeSignalFd, &one, sizeof one);
}

// A stop (SIGTSTP) gives the shell its terminal back as it was; on continuing, raw mode
// and full-screen mode come back and the next frame draws everything. Only calls that
// are safe in a signal handler.
extern "C" void onStop(int) {
  const int savedErrno = errno;
  const bool wasArmed = hostRestore.armed != 0;
  restoreHostTerminal();
  struct sigaction stop {}, ours {};
  sigemptyset(&stop.sa_mask);
  stop.sa_handler = SIG_DFL;
  ::sigaction(SIGTSTP, &stop, &ours);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  ::raise(SIGTSTP);  // stops here until continued
  ::sigaction(SIGTSTP, &ours, nullptr);
  if (wasArmed) {
    ::tcsetattr(hostRestore.fd, TCSANOW, &hostRestore.rawModes);
    [[maybe_unused]] ssize_t r =
        ::write(hostRestore.fd, hostRestore.setUp.bytes.data(), hostRestore.setUp.length);
    hostRestore.armed = 1;
  }
  redrawPending = 1;
  resizePending = 1;
  wakeTheWait();
  errno = savedErrno;
}

// Continued after a stop the program could not prepare for (SIGSTOP): redrawn at least.
extern "C" void onContinue(int) {
  redrawPending = 1;
  resizePending = 1;
  wakeTheWait();
}

// SIGTERM, SIGHUP or SIGINT, or the host terminal gone: the program ends at its next key
// poll, its files closed first. A second signal, SIGQUIT, or a program that has not ended
// within a few seconds, ends at once.
volatile std::sig_atomic_t endingRequested = 0;
constexpr unsigned endingGraceSeconds = 5;

// Only calls that are safe in a signal handler.
void dieOf(int signal) noexcept {
  restoreHostTerminal();
  runEndingActions();
  ::signal(signal, SIG_DFL);
  // Raised again with the default action, it ends the program as it would have.
  ::raise(signal);
}

extern "C" void onEndingGraceOver(int) {
  dieOf(endingRequested);
}

void requestEnd(int signal) noexcept {
  if (endingRequested != 0) return;
  endingRequested = signal;
  // The program's wait wakes on the signal descriptor even if the signal came just
  // before it began.
  wakeTheWait();
  struct sigaction grace {};
  sigemptyset(&grace.sa_mask);
  grace.sa_handler = onEndingGraceOver;
  ::sigaction(SIGALRM, &grace, nullptr);
  ::alarm(endingGraceSeconds);
}

extern "C" void onEndingSignal(int signal) {
  if (signal == SIGQUIT || endingRequested != 0) dieOf(signal);
  requestEnd(signal);
}

extern "C" void onResize(int) {
  resizePending = 1;
  wakeTheWait();
}

constexpr std::array endingSignals{SIGTERM, SIGHUP, SIGINT, SIGQUIT};
std::array<struct sigaction, endingSignals.size()> previousEnding{};
struct sigaction previousResize {}, previousStop {}, previousContinue {};
std::terminate_handler previousTerminate = nullptr;

void onTerminate() {
  restoreHostTerminal();
  runEndingActions();
  if (previousTerminate) previousTerminate();
  std::abort();
}

void installHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = onEndingSignal;
  action.sa_flags = 0;
  for (std::size_t i = 0; i < endingSignals.size(); ++i)
    ::sigaction(endingSignals[i], &action, &previousEnding[i]);
  // The handler makes the signal descriptor readable, so the program's wait wakes.
  action.sa_handler = onResize;
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &action, &previousResize);
  action.sa_handler = onContinue;
  ::sigaction(SIGCONT, &action, &previousContinue);
  action.sa_handler = onStop;
  ::sigaction(SIGTSTP, &action, &previousStop);
  previousTerminate = std::set_terminate(onTerminate);
  static bool atExitRegistered = false;
  if (!atExitRegistered) std::atexit([] { restoreHostTerminal(); });
  atExitRegistered = true;
}

void removeHandlers() {
  ::alarm(0);
  for (std::size_t i = 0; i < endingSignals.size(); ++i)
    ::sigaction(endingSignals[i], &previousEnding[i], nullptr);
  ::sigaction(SIGWINCH, &previousResize, nullptr);
  ::sigaction(SIGTSTP, &previousStop, nullptr);
  ::sigaction(SIGCONT, &previousContinue, nullptr);
  std::set_terminate(previousTerminate);
}

// The strings that end full-screen mode: attributes, cursor, keypad, margins, the scroll
// region (for a window of `rows`), the alternate screen.
void prepareRestoreText(int rows) {
  std::string text = terminfo::text("sgr0") + terminfo::text("cnorm") + terminfo::text("rmkx") +
                     terminfo::text("smam") + terminfo::text("csr", 0, rows - 1) +
                     terminfo::text("rmcup");
  const int next = 1 - hostRestore.current;
  HostRestore::Text& slot = hostRestore.texts[next];
  slot.length = std::min(text.size(), slot.bytes.size());
  std::memcpy(slot.bytes.data(), text.data(), slot.length);
  hostRestore.current = next;
}

// The PC palette (black, blue, green, cyan, red, magenta, brown, light grey) in the
// terminal's ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<short, 8> pcToAnsi{0, 4, 2, 6, 1, 5, 3, 7};
short ansiColour(int pc) {
  return static_cast<short>(pcToAnsi[pc & 7] + (pc & 8));
}

// Without a UTF-8 locale only ASCII can be shown; lines and blocks get look-alikes.
char asciiGlyph(std::uint8_t byte) {
  char32_t cp = cp437ToUnicode(byte);
  if (cp >= 0x20 && cp < 0x7F) return static_cast<char>(cp);
  if (cp == 0x2500 || cp == 0x2550) return '-';
  if (cp == 0x2502 || cp == 0x2551) return '|';
  if (cp > 0x2500 && cp < 0x2580) return '+';
  if (cp >= 0x2580 && cp < 0x25A0) return '#';
  return '?';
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
  if (!terminfo::load(fd_)) {
    std::fclose(tty_);
    throw Failure(code::deviceUnavailable, "set up the host terminal (TERM unknown?)");
  }
  // A terminal that cannot place the cursor (TERM=dumb) would draw every row on one line.
  if (terminfo::text("cup").empty()) {
    std::string detail =
        "the host terminal (TERM=" + terminfo::name() + ") cannot place the cursor";
    terminfo::unload();
    std::fclose(tty_);
    throw Failure(code::deviceUnavailable, detail);
  }
  resizeSignalFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  installHandlers();
  hostRestore.fd = fd_;
  hostRestore.modes = modes;
  winsize size{};
  ::ioctl(fd_, TIOCGWINSZ, &size);
  prepareRestoreText(size.ws_row > 0 ? size.ws_row : Screen::rows);
  hostRestore.armed = 1;

  // Raw: Ctrl-C, Ctrl-Z, Ctrl-\, Ctrl-S and Ctrl-Q are keys; all eight bits come in; what
  // goes out is taken as it is (a line feed moves down and nothing else).
  termios raw = modes;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  hostRestore.rawModes = raw;
  ::tcsetattr(fd_, TCSANOW, &raw);

  setUpStrings();
  // The keypad sends its application sequences, which the terminfo key names describe.
  // No smm: it switches xterm to 8-bit Meta, and Alt must come as ESC x.
  const std::string setUp = terminfo::text("smcup") + terminfo::text("smkx") +
                            terminfo::text("rmam") + strings_.cursorHidden;
  hostRestore.setUp.length = std::min(setUp.size(), hostRestore.setUp.bytes.size());
  std::memcpy(hostRestore.setUp.bytes.data(), setUp.data(), hostRestore.setUp.length);
  emit(setUp);
  for (const auto& [name, keyCode] : terminfoKeyNames()) {
    std::string sequence = terminfo::text(name.c_str());
    if (!sequence.empty()) decoder_.addSequence(sequence, keyCode);
  }
  updateSize();
}

HostConsole::~HostConsole() {
  restoreHostTerminal();
  removeHandlers();
  terminfo::unload();
  std::fclose(tty_);
  if (resizeSignalFd >= 0) ::close(resizeSignalFd);
  resizeSignalFd = -1;
}

int HostConsole::signalFd() const {
  return resizeSignalFd;
}

// Each attribute byte as the terminal's own sequence, from any state: normal text (grey on
// black) is the terminal's default colours. 16 colours: the PC palette in ANSI order;
// 8 colours: a bright foreground is bold, a bright background its dim colour; none:
// reverse for dark on light, bold for bright.
void HostConsole::setUpStrings() {
  strings_.clear = terminfo::text("clear");
  strings_.scrollRegion = terminfo::text("csr", 0, Screen::scrollRows - 1);
  strings_.scrollForward = terminfo::text("ind");
  if (strings_.scrollForward.empty()) strings_.scrollForward = "\n";
  strings_.carriageReturn = terminfo::text("cr");
  if (strings_.carriageReturn.empty()) strings_.carriageReturn = "\r";
  strings_.lineFeed = terminfo::text("cud1");
  if (strings_.lineFeed != "\n") strings_.lineFeed = terminfo::text("cud", 1);
  strings_.clearToEnd = terminfo::text("el");
  strings_.cursorHidden = terminfo::text("civis");
  strings_.cursorShown = terminfo::text("cnorm");
  strings_.moveTo = [](int row, int column) { return terminfo::text("cup", row - 1, column - 1); };
  // The last column is safe where margins can be switched off, or where a wrap waits for
  // the next character (which never comes before the cursor is placed again).
  strings_.lastColumnSafe =
      !terminfo::text("rmam").empty() || !terminfo::flag("am") || terminfo::flag("xenl");
  if (strings_.scrollRegion.empty()) strings_.lastColumnSafe = false;

  const int colours = terminfo::number("colors");
  const int pairs = terminfo::number("pairs");
  const bool sixteen = colours >= 16 && pairs >= 256;
  const bool eight = !sixteen && colours >= 8 && pairs >= 64;
  const std::string normal = terminfo::text("sgr0");
  const std::string bold = terminfo::text("bold");
  const std::string reverse = terminfo::text("rev");
  for (int attribute = 0; attribute < 256; ++attribute) {
    std::string& text = strings_.attribute[attribute];
    text = normal;
    if (attribute == defaultAttribute) continue;
    const int foreground = attribute & 15;
    const int background = attribute >> 4;
    if (sixteen) {
      text += terminfo::text("setaf", ansiColour(foreground));
      text += terminfo::text("setab", ansiColour(background));
    } else if (eight) {
      if (foreground & 8) text += bold;
      text += terminfo::text("setaf", ansiColour(foreground & 7));
      text += terminfo::text("setab", ansiColour(background & 7));
    } else {
      if ((background & 7) != 0 && (foreground & 7) == 0) text += reverse;
      if (foreground & 8) text += bold;
    }
  }
  for (int byte = 0; byte < 256; ++byte) {
    auto b = static_cast<std::uint8_t>(byte);
    strings_.glyph[byte] = utf8_ ? utf8Of(cp437ToUnicode(b)) : std::string(1, asciiGlyph(b));
  }
}

void HostConsole::emit(const std::string& bytes) {
  std::string_view rest(bytes);
  while (!rest.empty()) {
    ssize_t n = retryEintr([&] { return ::write(fd_, rest.data(), rest.size()); });
    if (n <= 0) return;  // the host terminal went away; its reads will say so
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void HostConsole::updateSize() {
  resizePending = 0;
  winsize size{};
  if (::ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  if (size.ws_row != rows_ || size.ws_col != columns_) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
    prepareRestoreText(rows_);
    frame_.invalidate();  // a resized terminal keeps neither its contents nor its region
    redraw_ = true;
    noticeShown_ = false;
  }
  tooSmall_ = rows_ < Screen::rows || columns_ < Screen::columns;
}

void HostConsole::showSizeNotice() {
  std::string out = strings_.attribute[defaultAttribute] + terminfo::text("csr", 0, rows_ - 1) +
                    strings_.clear + sizeNotice + strings_.cursorHidden;
  emit(out);
  noticeShown_ = true;
  frame_.invalidate();  // the screen comes back whole
  redraw_ = true;
}

void HostConsole::present(const Screen& screen) {
  if (redrawPending) {
    redrawPending = 0;
    frame_.invalidate();
    redraw_ = true;
    noticeShown_ = false;
  }
  if (resizePending) updateSize();
  if (tooSmall_) {
    if (!noticeShown_) showSizeNotice();
    return;
  }
  if (screen.generation() == shownGeneration_ && !redraw_) return;
  redraw_ = false;
  out_.clear();
  frame_.render(screen, out_);
  if (!out_.empty()) emit(out_);
  shownGeneration_ = screen.generation();
}

void HostConsole::readInput(TimePoint now) {
  char buffer[4096];
  pollfd ready{fd_, POLLIN, 0};
  if (retryEintr([&] { return ::poll(&ready, 1, 0); }) <= 0) return;
  ssize_t n = (ready.revents & POLLIN) ? ::read(fd_, buffer, sizeof buffer) : 0;
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    // The host terminal went away: end as a hang-up ends the program.
    requestEnd(SIGHUP);
    return;
  }
  // What was already waiting at the last read came with it.
  decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)),
                moreWaiting_ ? lastRead_ : now);
  moreWaiting_ = static_cast<std::size_t>(n) == sizeof buffer;
  if (!moreWaiting_) lastRead_ = now;
}

int HostConsole::endingSignal() {
  return endingRequested;
}

KeyValue HostConsole::poll() {
  const auto now = std::chrono::steady_clock::now();
  KeyValue key = decoder_.next(now);
  if (!key.empty()) return key;
  readInput(now);
  return decoder_.next(now);
}

int HostConsole::dueMillis() {
  if (!decoder_.waiting()) return -1;
  // Only a piece read less than the Escape wait ago may still become one key by itself.
  auto waited = std::chrono::steady_clock::now() - lastRead_;
  if (waited >= KeyDecoder::escapeWait) return -1;
  return static_cast<int>(
             std::chrono::duration_cast<std::chrono::milliseconds>(KeyDecoder::escapeWait - waited)
                 .count()) +
         1;
}

void HostConsole::sound(int, double) {
  std::string bell = terminfo::text("bel");
  emit(bell.empty() ? std::string("\a") : bell);
}

}  // namespace telvaro

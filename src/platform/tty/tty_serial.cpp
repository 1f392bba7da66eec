#include "platform/tty/tty_serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/failure.h"
#include "platform/posix_fd.h"
#include "platform/tty/custom_speed.h"
#include "platform/tty/port_lock.h"
#include "platform/tty/tty_watch.h"

namespace telvaro {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How soon a tty that is there but could not be opened is tried again.
constexpr auto lookAgainAfter = std::chrono::seconds(1);
// How often the modem lines are looked at while they are watched: the driver gives no
// sign the wait could watch.
constexpr auto linesLookEvery = std::chrono::milliseconds(100);

struct SpeedCode {
  int baud;
  speed_t code;
};
constexpr std::array<SpeedCode, 15> speedCodes = {{{75, B75},
                                                   {110, B110},
                                                   {150, B150},
                                                   {300, B300},
                                                   {600, B600},
                                                   {1200, B1200},
                                                   {1800, B1800},
                                                   {2400, B2400},
                                                   {4800, B4800},
                                                   {9600, B9600},
                                                   {19200, B19200},
                                                   {38400, B38400},
                                                   {57600, B57600},
                                                   {115200, B115200},
                                                   {230400, B230400}}};

struct ParityFlags {
  char letter;
  tcflag_t flags;
};
constexpr std::array<ParityFlags, 5> parityFlags = {{{'N', 0},
                                                     {'E', PARENB},
                                                     {'O', PARENB | PARODD},
                                                     {'M', PARENB | PARODD | CMSPAR},
                                                     {'S', PARENB | CMSPAR}}};

struct SizeFlag {
  int dataBits;
  tcflag_t flag;
};
// The host has no 4-bit words: 4 data bits go out as 5.
constexpr std::array<SizeFlag, 5> sizeFlags = {{{4, CS5}, {5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}}};

// The bits of the format that must read back as set.
constexpr tcflag_t formatBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
constexpr tcflag_t checkBits = INPCK | PARMRK;

[[noreturn]] void refused(const std::filesystem::path& path, const std::string& what) {
  fail(code::badFileName, "serial " + path.string() + ": " + what);
}

std::string errnoText() {
  return std::strerror(errno);
}

termios lineTermios(const termios& base, const LineFormat& format,
                    const std::filesystem::path& path) {
  termios t = base;
  ::cfmakeraw(&t);
  t.c_iflag &= ~(IXON | IXOFF | IXANY | IGNPAR | INPCK | PARMRK);
  if (format.checkParity) t.c_iflag |= INPCK | PARMRK;
  t.c_cflag &= ~(formatBits | CRTSCTS);
  // CLOCAL: a missing carrier must not block the open or the writes; HUPCL: the modem
  // hangs up even if the program dies without closing.
  t.c_cflag |= CREAD | CLOCAL | HUPCL;
  const SizeFlag* size = nullptr;
  for (const SizeFlag& s : sizeFlags)
    if (s.dataBits == format.dataBits) size = &s;
  const ParityFlags* parity = nullptr;
  for (const ParityFlags& p : parityFlags)
    if (p.letter == format.parity) parity = &p;
  // A speed without a constant is set on its own afterwards (setCustomSpeed); until then
  // the tty keeps the highest of the constants.
  speed_t speed = B230400;
  for (const SpeedCode& s : speedCodes)
    if (s.baud == format.baud) speed = s.code;
  if (!size || !parity || (format.stopBits != 1 && format.stopBits != 2))
    refused(path, "format not supported");
  t.c_cflag |= size->flag | parity->flags | (format.stopBits == 2 ? CSTOPB : 0);
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

bool hasSpeedCode(int baud) {
  return std::any_of(speedCodes.begin(), speedCodes.end(),
                     [&](const SpeedCode& s) { return s.baud == baud; });
}

// A driver gives the speed its clock can make, which it reports: one within 2 % is the
// same speed for the far end's receiver; farther off, the line would carry garbage.
bool customSpeedTaken(int fd, int baud) {
  if (!setCustomSpeed(fd, baud)) return false;
  const long got = customSpeed(fd);
  return std::abs(got - baud) * 50L <= baud;
}

// A pty carries whole bytes whatever it is told: it always reads back 8 bits without
// parity. Only a tty with modem lines is a real line whose word format must stick.
bool sameFormat(const termios& wanted, const termios& got, bool realLine) {
  const tcflag_t mustStick = realLine ? formatBits : formatBits & ~(CSIZE | PARENB);
  return ::cfgetospeed(&wanted) == ::cfgetospeed(&got) &&
         ::cfgetispeed(&wanted) == ::cfgetispeed(&got) &&
         (wanted.c_cflag & mustStick) == (got.c_cflag & mustStick) &&
         (wanted.c_iflag & checkBits) == (got.c_iflag & checkBits);
}

// The error counts that make a line error. With parity checking, parity and framing
// errors arrive marked in the data instead, so only overruns are counted then.
long errorCount(const serial_icounter_struct& counts, bool checkParity) {
  long n = static_cast<long>(counts.overrun) + counts.buf_overrun;
  if (!checkParity) n += counts.frame;
  return n;
}

}  // namespace

bool ParityMarkDecoder::decode(std::string_view input, std::string& out) {
  bool error = false;
  for (char c : input) {
    auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::Data:
        if (byte == 0xFF)
          state_ = State::Mark;
        else
          out += c;
        break;
      case State::Mark:
        state_ = State::Data;
        if (byte == 0x00) {
          state_ = State::MarkZero;
        } else {
          // FF FF is a data FF; anything else was never marked, so both bytes are data.
          out += '\xFF';
          if (byte != 0xFF) out += c;
        }
        break;
      case State::MarkZero:
        state_ = State::Data;
        error = true;  // the character itself is unreliable and dropped
        break;
    }
  }
  return error;
}

// While a tty is away: the watch on its binding's route, and when to look for it again
// without a sign from the watch.
struct AwayState {
  std::unique_ptr<TtyWatch> watch;
  std::optional<SteadyClock::time_point> lookAt;
};

// One open line: the tty's descriptor and its own settings to put back, what its reading
// needs between two reads, its locks, and while the tty is away how to find it again.
struct TtySerialDevice::Line final : ReceiveFeeder {
  const TtyOptions& options;
  LineFormat format;
  ReceiveQueue* queue = nullptr;
  std::filesystem::path node;  // the tty open, or the one that went away
  TtyRoute route;              // how the binding led to it
  UniqueFd fd;
  termios saved{};
  bool restore = false;
  bool countsErrors = false;
  long errorsSeen = 0;
  serial_icounter_struct countsAtOpen{};
  std::uint64_t sent = 0;
  // Written by the program, not yet taken by the tty: handed on as the tty makes room,
  // from the program's wait.
  std::string unsent;
  ParityMarkDecoder decoder;
  PortLockFile lockFile;
  std::optional<AwayState> away;
  // While the modem lines are watched: when to look next, and what they were.
  std::optional<SteadyClock::time_point> linesLookAt;
  std::optional<int> linesSeen;

  Line(const TtyOptions& opts, const LineFormat& lineFormat) : options(opts), format(lineFormat) {}

  ~Line() override {
    if (queue) queue->attach(nullptr);
    releaseTty();
  }

  std::filesystem::path bindingName() const {
    return options.binding.empty() ? node : options.binding;
  }

  // Opens `tty` with the line's format and takes its locks; nothing changes on failure.
  void attach(const std::filesystem::path& tty);

  void releaseTty() {
    if (restore) retryEintr([&] { return ::tcsetattr(fd.get(), TCSANOW, &saved); });
    restore = false;
    fd.reset();  // the flock goes with it
  }

  // The tty went away: reported once, its descriptor and locks let go, its route watched.
  // The name may soon be another device's (a pty's number, the next adapter plugged in),
  // which its lock file must not keep from other programs.
  void hangUp() {
    if (away) return;
    queue->flagLineError();
    queue->flagGone();
    releaseTty();
    lockFile.release();
    away.emplace();
    away->watch = std::make_unique<TtyWatch>();
    planNextLook(watchRoute());
  }

  // Watches the route as it is now and returns it. It is traced again once watched, so a
  // change made before the watch is seen in the route and one made after it wakes the
  // wait; a route that changes meanwhile is watched anew (a few times at most).
  TtyRoute watchRoute() {
    TtyRoute found = traceRoute(bindingName());
    for (int round = 0;; ++round) {
      away->watch->watch(found, !(route.pseudoTerminal && found.node == route.node));
      TtyRoute again = traceRoute(bindingName());
      if (again == found || round == 2) return again;
      found = std::move(again);
    }
  }

  // The same name on the same links, for a pty: another program's pty, not this line.
  bool stranger(const TtyRoute& found) const {
    return found.pseudoTerminal && found.links == route.links;
  }

  // A tty that is there may become usable without a sign from the watch (its permissions
  // set, its holder gone), and a watch that does not work gives no sign at all: then it is
  // looked for again in a second. Otherwise only the watch wakes the search.
  void planNextLook(const TtyRoute& found) {
    if ((found.present && !stranger(found)) || !away->watch->available())
      away->lookAt = SteadyClock::now() + lookAgainAfter;
  }

  // Opens the tty again when the route leads to one that can be this line's.
  void lookForTty() {
    const bool due = away->lookAt && SteadyClock::now() >= *away->lookAt;
    if (!away->watch->changed() && !due) return;
    away->lookAt.reset();
    TtyRoute found = watchRoute();
    if (found.present && !stranger(found)) {
      try {
        attach(found.node);
        route = std::move(found);
        away.reset();
        queue->flagBack();
        return;
      } catch (const Failure&) {
        // Not usable yet: its permissions not set, another program has it, ...
      }
    }
    planNextLook(found);
  }

  void checkErrorCounts() {
    serial_icounter_struct counts{};
    if (!countsErrors || ::ioctl(fd.get(), TIOCGICOUNT, &counts) != 0) return;
    long n = errorCount(counts, format.checkParity);
    if (n != errorsSeen) queue->flagLineError();
    errorsSeen = n;
  }

  int feedFd() const override { return away ? away->watch->fd() : fd.get(); }

  int roomFd() const override { return unsent.empty() || away ? -1 : fd.get(); }

  // Hands the tty what it takes of the unsent bytes now. Never waits; a tty that hung up
  // is away, and what it had not taken is dropped with it.
  void handOn() {
    while (!unsent.empty() && !away) {
      ssize_t n = retryEintr([&] { return ::write(fd.get(), unsent.data(), unsent.size()); });
      if (n > 0) {
        unsent.erase(0, static_cast<std::size_t>(n));
        sent += static_cast<std::uint64_t>(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n < 0 && errno != EIO)
        fail(code::deviceTimeout, "serial " + node.string() + ": " + errnoText());
      hangUp();
    }
    if (away) unsent.clear();
  }

  int dueMillis() const override {
    std::optional<SteadyClock::time_point> at =
        away ? (away->lookAt ? away->lookAt : std::nullopt) : linesLookAt;
    if (!at) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*at - SteadyClock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
  }

  // Tells the queue when the modem lines changed; a tty without them (a pty) never does.
  void lookAtLines() {
    if (!linesLookAt || SteadyClock::now() < *linesLookAt) return;
    linesLookAt = SteadyClock::now() + linesLookEvery;
    int lines = 0;
    if (::ioctl(fd.get(), TIOCMGET, &lines) != 0) return;
    if (linesSeen == lines) return;
    const bool rang = linesSeen && (*linesSeen & TIOCM_RI) && !(lines & TIOCM_RI);
    linesSeen = lines;
    queue->noteModemLines(
        static_cast<std::uint8_t>(((lines & TIOCM_CAR) ? modemLine::carrierDetect : 0) |
                                  ((lines & TIOCM_RI) || rang ? modemLine::ringIndicator : 0) |
                                  ((lines & TIOCM_DSR) ? modemLine::dataSetReady : 0) |
                                  ((lines & TIOCM_CTS) ? modemLine::clearToSend : 0)));
  }

  // Reads until the tty has no more or the queue is full: a backlog larger than the queue
  // fills it, so the program's XOFF goes out. A small read means the tty had no more.
  void feed(ReceiveQueue& into) override {
    if (!unsent.empty()) handOn();
    if (away) {
      lookForTty();
      return;
    }
    lookAtLines();
    constexpr std::size_t smallRead = 1024;
    char buffer[ReceiveQueue::capacity];
    for (;;) {
      const std::size_t room = into.freeSpace();
      if (room == 0) break;
      ssize_t n = retryEintr([&] { return ::read(fd.get(), buffer, room); });
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) {
        hangUp();
        return;
      }
      std::string_view bytes(buffer, static_cast<std::size_t>(n));
      if (!format.checkParity) {
        into.feed(bytes);
      } else {
        std::string data;
        bool error = decoder.decode(bytes, data);
        into.feed(data);
        if (error) into.flagLineError();
      }
      if (static_cast<std::size_t>(n) < std::min(room, smallRead)) break;
    }
    checkErrorCounts();
  }
};

void TtySerialDevice::Line::attach(const std::filesystem::path& tty) {
  const std::string label =
      options.portName.empty() ? tty.string() : options.portName + " " + tty.string();
  auto inUse = [&](const PortHolder& holder) {
    Failure busy(code::deviceUnavailable,
                 "serial " + tty.string() + ": in use by " + holderText(holder));
    busy.notice = label + " is in use by " + holderText(holder) + ".";
    throw busy;
  };
  // The lock file first: a port that a well-behaved program holds is not even opened.
  PortLockFile newLock;
  PortHolder holder;
  if (!options.lockDirectory.empty() && !newLock.take(tty, options.lockDirectory, holder))
    inUse(holder);

  UniqueFd newFd(
      retryEintr([&] { return ::open(tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
  if (!newFd) fail(code::deviceUnavailable, "serial " + tty.string() + ": " + errnoText());
  const int handle = newFd.get();
  termios original{};
  if (!::isatty(handle) || ::tcgetattr(handle, &original) != 0)
    fail(code::deviceUnavailable, "serial " + tty.string() + ": not a terminal");
  if (!lockExclusively(handle, holder)) inUse(holder);

  termios wanted = lineTermios(original, format, tty);
  // The C library reports a pty that keeps its 8 bits as a failure; what the line took
  // is judged below, as for every tty.
  const bool setFailed = retryEintr([&] { return ::tcsetattr(handle, TCSANOW, &wanted); }) != 0;
  const std::string setError = setFailed ? errnoText() : std::string();
  termios got{};
  int modemLines = 0;
  bool realLine = ::ioctl(handle, TIOCMGET, &modemLines) == 0;
  if (::tcgetattr(handle, &got) != 0 || !sameFormat(wanted, got, realLine)) {
    ::tcsetattr(handle, TCSANOW, &original);
    refused(tty, setFailed ? setError : "format not taken");
  }
  if (!hasSpeedCode(format.baud) && !customSpeedTaken(handle, format.baud)) {
    ::tcsetattr(handle, TCSANOW, &original);
    refused(tty, "speed " + std::to_string(format.baud) + " not taken");
  }
  ::tcflush(handle, TCIFLUSH);

  // Modem lines up; a tty without them (a pty) refuses, which is fine.
  int raise = TIOCM_DTR | (format.raiseRts ? TIOCM_RTS : 0);
  int drop = format.raiseRts ? 0 : TIOCM_RTS;
  ::ioctl(handle, TIOCMBIS, &raise);
  if (drop) ::ioctl(handle, TIOCMBIC, &drop);

  serial_icounter_struct counts{};
  countsErrors = ::ioctl(handle, TIOCGICOUNT, &counts) == 0;
  errorsSeen = errorCount(counts, format.checkParity);
  countsAtOpen = counts;
  decoder = {};
  unsent.clear();
  fd = std::move(newFd);
  saved = original;
  restore = true;
  lockFile = std::move(newLock);
  node = tty;
}

TtySerialDevice::TtySerialDevice(std::filesystem::path path, TtyOptions options)
    : path_(std::move(path)), options_(std::move(options)) {}

TtySerialDevice::~TtySerialDevice() {
  close();
}

bool TtySerialDevice::receiving() const {
  return line_ && !line_->away;
}

bool TtySerialDevice::away() const {
  return line_ && line_->away;
}

std::filesystem::path TtySerialDevice::openPath() const {
  return receiving() ? line_->node : std::filesystem::path();
}

void TtySerialDevice::open(const LineFormat& format, ReceiveQueue& queue) {
  close();
  auto line = std::make_unique<Line>(options_, format);
  line->attach(path_);
  line->route = traceRoute(line->bindingName());
  line->queue = &queue;
  queue.attach(line.get());
  line_ = std::move(line);
}

void TtySerialDevice::close() {
  if (!line_) return;
  if (!line_->away) {
    const bool drained = drainOutput();
    const int fd = line_->fd.get();
    if (drained)
      retryEintr([&] { return ::tcdrain(fd); });  // the last bytes in the UART itself
    else if (!line_->away)
      ::tcflush(fd, TCOFLUSH);
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (!line_->away) ::ioctl(fd, TIOCMBIC, &lines);
  }
  line_.reset();
}

bool TtySerialDevice::drainOutput() {
  // Let what was written go out, as long as the tty keeps taking it. Only a queue seen
  // empty counts: tcdrain itself would wait without limit on a tty that is stuck.
  Line& line = *line_;
  std::size_t last = 0;
  auto deadline = SteadyClock::now() + options_.stallLimit;
  for (;;) {
    line.handOn();
    if (line.away) return false;
    int queued = 0;
    if (::ioctl(line.fd.get(), TIOCOUTQ, &queued) != 0) return false;
    const std::size_t pending = line.unsent.size() + static_cast<std::size_t>(std::max(queued, 0));
    if (pending == 0) return true;
    if (pending != last) deadline = SteadyClock::now() + options_.stallLimit;
    last = pending;
    if (SteadyClock::now() >= deadline) return false;
    pollfd out{line.fd.get(), POLLOUT, 0};
    ::poll(&out, 1, 10);
  }
}

void TtySerialDevice::write(std::string_view bytes) {
  if (!line_) fail(code::deviceTimeout, "serial " + path_.string() + ": not open");
  Line& line = *line_;
  if (line.away) fail(code::deviceTimeout, "serial " + line.node.string() + ": away");
  line.unsent += bytes;
  line.handOn();
  if (line.away) fail(code::deviceTimeout, "serial " + line.node.string() + ": hung up");
}

DeviceHealth TtySerialDevice::health() {
  DeviceHealth h;
  h.device = line_ ? line_->node.string() : path_.string();
  if (!line_) return h;
  h.state = line_->away ? "away" : "";
  h.bytesSent = line_->sent;
  // The driver's counts are the tty's own: a tty that came back counts from its reopen.
  serial_icounter_struct now{};
  if (!line_->away && line_->countsErrors && ::ioctl(line_->fd.get(), TIOCGICOUNT, &now) == 0) {
    const serial_icounter_struct& was = line_->countsAtOpen;
    auto since = [](int now, int was) { return static_cast<long>(now) - was; };
    h.errors = LineErrorCounts{
        since(now.overrun, was.overrun) + since(now.buf_overrun, was.buf_overrun),
        since(now.frame, was.frame), since(now.parity, was.parity), since(now.brk, was.brk)};
  }
  // A tty without modem lines (a pty) refuses.
  int lines = 0;
  if (!line_->away && ::ioctl(line_->fd.get(), TIOCMGET, &lines) == 0)
    h.lines = ModemLineState{(lines & TIOCM_CTS) != 0, (lines & TIOCM_DSR) != 0,
                             (lines & TIOCM_CAR) != 0, (lines & TIOCM_RI) != 0};
  return h;
}

ModemSignals TtySerialDevice::signals() {
  int lines = 0;
  if (!receiving() || ::ioctl(line_->fd.get(), TIOCMGET, &lines) != 0) return {true, true, true};
  return {(lines & TIOCM_CTS) != 0, (lines & TIOCM_DSR) != 0, (lines & TIOCM_CAR) != 0};
}

void TtySerialDevice::watchModemLines(bool on) {
  if (!line_) return;
  line_->linesLookAt.reset();
  line_->linesSeen.reset();
  if (on) line_->linesLookAt = SteadyClock::now();
}

void TtySerialDevice::setControlLine(ControlLine line, bool on) {
  // A pty has none; the request is dropped there.
  if (!receiving()) return;
  int bit = line == ControlLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
  ::ioctl(line_->fd.get(), on ? TIOCMBIS : TIOCMBIC, &bit);
}

void TtySerialDevice::setBreak(bool on) {
  // A pty has no break; the request is dropped there.
  if (receiving()) ::ioctl(line_->fd.get(), on ? TIOCSBRK : TIOCCBRK);
}

std::size_t TtySerialDevice::pendingOutput() {
  // A tty that is away sends nothing more: nothing of it is on its way.
  if (!receiving()) return 0;
  line_->handOn();
  int queued = 0;
  if (!receiving() || ::ioctl(line_->fd.get(), TIOCOUTQ, &queued) != 0) queued = 0;
  return line_->unsent.size() + static_cast<std::size_t>(std::max(queued, 0));
}

OutputWatch TtySerialDevice::watchOutput(std::size_t /*level*/) {
  // The driver wakes its writers once fewer than this many bytes wait; above it, the tty
  // turning writable says the output went down (and that it takes more of what it could
  // not take yet). Below it, it is writable already and says nothing: the line's speed
  // tells.
  constexpr std::size_t driverWakeUp = 256;
  if (pendingOutput() < driverWakeUp) return {};
  return {line_->fd.get(), POLLOUT};
}

bool TtySerialDevice::transmitterIdle() {
  // A tty that is away sends nothing more: nobody must wait for it.
  if (!receiving()) return true;
  line_->handOn();
  if (!line_->unsent.empty()) return false;
  if (!receiving()) return true;
  const int fd = line_->fd.get();
  int pending = 0;
  if (::ioctl(fd, TIOCOUTQ, &pending) == 0 && pending > 0) return false;
  unsigned int status = 0;
  if (::ioctl(fd, TIOCSERGETLSR, &status) == 0) return (status & TIOCSER_TEMT) != 0;
  return true;
}

}  // namespace telvaro

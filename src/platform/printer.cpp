#include "platform/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>
#include <utility>

#include "platform/failure.h"
#include "platform/posix_fd.h"
#include "text/text.h"

extern char** environ;

namespace telvaro {

namespace {

using Clock = std::chrono::steady_clock;

// A write that turns a reader gone away into EPIPE without the process-wide SIGPIPE:
// the signal is blocked for the call and a SIGPIPE it raised is taken back.
ssize_t writeQuietly(int fd, const char* data, std::size_t size) {
  sigset_t pipeOnly, old, pending;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
  ssize_t n = retryEintr([&] { return ::write(fd, data, size); });
  const int error = errno;
  if (n == -1 && error == EPIPE && !wasPending) {
    const timespec now{0, 0};
    retryEintr([&] { return sigtimedwait(&pipeOnly, nullptr, &now); });
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return n;
}

int failureForWriteErrno(int error) {
  if (error == ENOSPC || error == EFBIG) return code::outOfPaper;
  if (error == EIO) return code::deviceFault;
  return code::deviceTimeout;
}

// The one printer class: a file descriptor to write to, waited on with poll when it
// does not block, and for the spooler the job's process to reap at close.
class HostPrinter : public Printer {
 public:
  HostPrinter(std::string name, UniqueFd fd, bool nonBlocking, int width,
              std::chrono::milliseconds timeout, pid_t job = -1)
      : name_(std::move(name)),
        fd_(std::move(fd)),
        nonBlocking_(nonBlocking),
        lines_(width),
        timeout_(timeout),
        job_(job) {}
  ~HostPrinter() override {
    fd_.reset();
    if (job_ > 0) reap();
  }

  void write(std::string_view bytes) override {
    if (fd_.get() < 0) fail(code::badFileNumber, "write " + name_);
    const std::string out = lines_.shape(bytes);
    std::size_t done = 0;
    auto deadline = Clock::now() + timeout_;
    while (done < out.size()) {
      ssize_t n = writeQuietly(fd_.get(), out.data() + done, out.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        deadline = Clock::now() + timeout_;  // the time-out counts from the last progress
        continue;
      }
      if (n == -1 && (errno == EAGAIN || errno == EWOULDBLOCK) && nonBlocking_) {
        waitWritable(deadline);
        continue;
      }
      fail(n == 0 ? code::deviceTimeout : failureForWriteErrno(errno), "write " + name_);
    }
  }

  void close() override {
    fd_.reset();
    if (job_ <= 0) return;
    if (!reap()) fail(code::deviceTimeout, "print job " + name_);
  }

 private:
  void waitWritable(Clock::time_point deadline) {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) fail(code::deviceTimeout, "write " + name_);
      pollfd pfd{fd_.get(), POLLOUT, 0};
      int ready = retryEintr([&] { return ::poll(&pfd, 1, static_cast<int>(left.count())); });
      if (ready > 0) return;  // writable, or an error the next write reports
      if (ready == 0) fail(code::deviceTimeout, "write " + name_);
    }
  }

  // Waits a bounded time for the spooler to take the job; true when it did.
  bool reap() {
    const pid_t job = std::exchange(job_, -1);
    const auto deadline = Clock::now() + timeout_;
    int status = 0;
    for (;;) {
      pid_t done = retryEintr([&] { return ::waitpid(job, &status, WNOHANG); });
      if (done == job) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (done == -1) return false;
      if (Clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(job, SIGKILL);
    retryEintr([&] { return ::waitpid(job, &status, 0); });
    return false;
  }

  std::string name_;
  UniqueFd fd_;
  bool nonBlocking_;
  PrinterLines lines_;
  std::chrono::milliseconds timeout_;
  pid_t job_;
};

struct Binding {
  std::string_view name;
  std::string_view file;
};
constexpr std::array<Binding, 3> bindings = {{
    {"LPT1:", "lpt1"},
    {"LPT2:", "lpt2"},
    {"PRN:", "prn"},
}};

[[noreturn]] void unreachable(std::string_view name) {
  fail(code::deviceTimeout, "open " + std::string(name));
}

// The spooler's job: `lp` reads the text on its standard input; its own messages must
// not reach the screen, so its output goes to /dev/null.
std::unique_ptr<Printer> openSpooler(std::string_view name, int width,
                                     std::chrono::milliseconds timeout) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) unreachable(name);
  UniqueFd readEnd(fds[0]), writeEnd(fds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, readEnd.get(), 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);  // keys typed at the terminal are not its business
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  char lp[] = "lp";
  char* argv[] = {lp, nullptr};
  pid_t job = -1;
  int error = posix_spawnp(&job, "lp", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (error != 0) unreachable(name);
  readEnd.reset();
  ::fcntl(writeEnd.get(), F_SETFL, O_NONBLOCK);
  return std::make_unique<HostPrinter>(std::string(name), std::move(writeEnd), true, width, timeout,
                                       job);
}

std::unique_ptr<Printer> openBound(std::string_view name, const std::filesystem::path& path,
                                   int width, std::chrono::milliseconds timeout) {
  struct stat target {};
  const bool exists = ::stat(path.c_str(), &target) == 0;
  if (exists && (S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode))) {
    // A FIFO nobody reads fails here with ENXIO instead of blocking.
    int fd = retryEintr(
        [&] { return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0) unreachable(name);
    return std::make_unique<HostPrinter>(std::string(name), UniqueFd(fd), true, width, timeout);
  }
  if (exists && !S_ISREG(target.st_mode)) unreachable(name);
  int fd = retryEintr([&] {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0644);
  });
  if (fd < 0) unreachable(name);
  return std::make_unique<HostPrinter>(std::string(name), UniqueFd(fd), false, width, timeout);
}

}  // namespace

std::optional<std::string> printerBindingName(std::string_view name) {
  for (const Binding& b : bindings)
    if (sameIgnoringCase(name, b.name)) return std::string(b.file);
  return std::nullopt;
}

std::string PrinterLines::shape(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8 + 2);
  for (char c : bytes) {
    if (c == '\r') {
      out += "\r\n";
      column_ = 0;
      continue;
    }
    if (c == '\n') {
      out += c;
      column_ = 0;
      continue;
    }
    // The line end goes before the character that would pass the width, so a line of
    // exactly `width` characters and its own CR do not give an empty line.
    if (width_ > 0 && column_ >= width_) {
      out += "\r\n";
      column_ = 0;
    }
    out += c;
    ++column_;
  }
  return out;
}

HostPrinters::HostPrinters(std::filesystem::path workingDirectory,
                           std::chrono::milliseconds timeout)
    : root_(std::move(workingDirectory)), timeout_(timeout) {}

void HostPrinters::setWidth(std::string_view name, int width) {
  auto binding = printerBindingName(name);
  if (!binding || width < 0 || width > 255)
    fail(code::illegalFunctionCall, "width " + std::string(name));
  widths_[*binding] = width == 255 ? 0 : width;
}

std::unique_ptr<Printer> HostPrinters::open(std::string_view name) {
  auto binding = printerBindingName(name);
  if (!binding) unreachable(name);
  auto found = widths_.find(*binding);
  const int width = found == widths_.end() ? 0 : found->second;
  const std::filesystem::path path = root_ / "dosdevices" / *binding;
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0) return openBound(name, path, width, timeout_);
  return openSpooler(name, width, timeout_);
}

}  // namespace telvaro

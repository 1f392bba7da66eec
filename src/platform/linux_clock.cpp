#include "platform/linux_clock.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>

namespace telvaro {

LinuxClock::LinuxClock(int keyboardFd, int signalFd)
    : start_(std::chrono::steady_clock::now()), keyboardFd_(keyboardFd), signalFd_(signalFd) {}

double LinuxClock::ticks() {
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
  return elapsed.count() * ticksPerSecond;
}

void LinuxClock::pause(double ticks) {
  if (!(ticks > 0)) return;
  // An absolute deadline on the monotonic clock makes a retry after EINTR exact.
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  double seconds = ticks / ticksPerSecond;
  double whole = std::floor(seconds);
  deadline.tv_sec += static_cast<time_t>(whole);
  deadline.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
  if (deadline.tv_nsec >= 1'000'000'000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1'000'000'000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

void LinuxClock::idle(ReceiveQueue* line, int maxMillis, OutputWatch output) {
  // poll ignores negative fds; an interrupted poll is an early return, which is allowed.
  // The output's descriptor is its device's to clear.
  pollfd fds[5] = {{keyboardFd_, POLLIN, 0},
                   {signalFd_, POLLIN, 0},
                   {line ? line->waitFd() : -1, POLLIN, 0},
                   {output.fd, output.events, 0},
                   {line ? line->roomFd() : -1, POLLOUT, 0}};
  // A line that wants a look at a given time (a device that went away) bounds the wait.
  const int lineDue = line ? line->dueMillis() : -1;
  int limit = maxMillis < 0 ? lineDue : lineDue < 0 ? maxMillis : std::min(maxMillis, lineDue);
  const int ready = ::poll(fds, 5, limit < 0 ? -1 : limit);
  if (ready > 0 && fds[1].revents != 0) {
    std::uint64_t count;
    [[maybe_unused]] ssize_t r = ::read(signalFd_, &count, sizeof count);
  }
  if ((ready > 0 && (fds[2].revents != 0 || fds[4].revents != 0)) ||
      (line && line->dueMillis() == 0))
    line->fill();
}

std::tm LinuxClock::localTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

LocalTimeMillis LinuxClock::localTimeMillis() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  LocalTimeMillis local;
  localtime_r(&now.tv_sec, &local.time);
  local.millis = static_cast<int>(now.tv_nsec / 1000000);
  return local;
}

}  // namespace telvaro

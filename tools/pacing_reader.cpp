// The far end of a serial line for bench/transmit.sh: a remote that takes a transmitted
// file at a line's rate. It makes a pty pair, binds the slave where the program under
// test looks for its line, and reads from it no faster than RATE bytes a second (the
// wire), into a receive buffer of its own that its host empties at the same rate; at
// three quarters full it sends XOFF, at a quarter XON, as a remote with a small buffer
// does. What arrives while the buffer is full is counted as overrun (a real remote would
// have lost it).
//
//   pacing_reader LINK CONTROL_FIFO RATE FILE REPORT
//
// LINK: the symlink to create (e.g. dosdevices/com1). Everything before "go" on the
// control FIFO is dropped (the program's modem set-up); then the time runs from the first
// byte to the moment the host has taken the whole of FILE, and REPORT gets the figures:
// bytes, seconds, the line's limit in seconds, XOFFs, overrun bytes and whether what came
// is the file exactly.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr std::size_t bufferSize = 1024;
constexpr double limitSeconds = 600;

double monotonic() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string fileText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeByte(int fd, char c) {
  while (::write(fd, &c, 1) != 1) ::poll(nullptr, 0, 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: pacing_reader LINK CONTROL_FIFO RATE FILE REPORT\n");
    return 2;
  }
  const double rate = std::atof(argv[3]);
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return 1;
  const std::string slave = ::ptsname(master);
  // Held open, so the line never looks hung up between the program's opens.
  const int held = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
  std::filesystem::remove(argv[1]);
  std::filesystem::create_symlink(slave, argv[1]);
  std::printf("%s\n", slave.c_str());
  std::fflush(stdout);

  // Until "go": the set-up is dropped.
  const int control = ::open(argv[2], O_RDONLY | O_NONBLOCK);
  char buffer[65536];
  for (bool go = false; !go;) {
    pollfd fds[2] = {{master, POLLIN, 0}, {control, POLLIN, 0}};
    ::poll(fds, 2, 100);
    if (fds[0].revents & POLLIN) (void)::read(master, buffer, sizeof buffer);
    if (fds[1].revents & POLLIN) {
      const ssize_t n = ::read(control, buffer, sizeof buffer);
      go =
          n > 0 && std::string(buffer, static_cast<std::size_t>(n)).find("go") != std::string::npos;
    }
  }

  const std::string expected = fileText(argv[4]);
  std::string got;
  // The wire's allowance: what it may carry now, at most a few bytes ahead.
  constexpr double burst = 16;
  double allowance = burst, level = 0, taken = 0, start = 0, last = monotonic();
  long xoffs = 0, overrun = 0;
  bool stopped = false;
  const double deadline = monotonic() + limitSeconds;
  while (taken < static_cast<double>(expected.size()) && monotonic() < deadline) {
    // With no allowance left the wire is busy: nothing is read until it has some again.
    pollfd in{master, POLLIN, 0};
    if (allowance >= 1)
      ::poll(&in, 1, 2);
    else
      ::poll(nullptr, 0, 1);
    const double now = monotonic();
    if (start > 0) {
      const double take = std::min(level, rate * (now - last));
      level -= take;
      taken += take;
    }
    allowance = std::min(burst, allowance + rate * (now - last));
    last = now;
    if ((in.revents & POLLIN) && allowance >= 1) {
      const ssize_t n = ::read(master, buffer, static_cast<std::size_t>(allowance));
      if (n > 0) allowance -= static_cast<double>(n);
      if (n > 0) {
        if (start == 0) start = now;
        got.append(buffer, static_cast<std::size_t>(n));
        level += static_cast<double>(n);
        if (level > bufferSize) {
          overrun += static_cast<long>(level - bufferSize);
          taken += level - bufferSize;  // lost to the remote, but counted as gone
          level = bufferSize;
        }
      }
    }
    if (!stopped && level >= bufferSize * 3 / 4) {
      writeByte(master, 19);
      stopped = true;
      ++xoffs;
    } else if (stopped && level <= bufferSize / 4) {
      writeByte(master, 17);
      stopped = false;
    }
  }
  const double seconds = monotonic() - start;
  std::ofstream report(argv[5]);
  report << "bytes=" << got.size() << "\nseconds=" << seconds
         << "\nlimit=" << static_cast<double>(expected.size()) / rate << "\nxoffs=" << xoffs
         << "\noverrun=" << overrun << "\nexact=" << (got == expected ? 1 : 0) << "\n";
  report.close();
  ::close(held);
  // The line stays until the program has shown the file's end.
  ::poll(nullptr, 0, 2000);
  return 0;
}

// The far end of a flooded serial line, for bench/flood.sh: makes a pty pair, binds the
// slave where the program under test looks for its line, and, once told to start, sends
// numbered lines of printable text as fast as the line takes them (or at a given rate),
// stopping on XOFF (19) and going on at XON (17). An XOFF while already stopped is what
// the program sends when its receive queue overflowed: it is counted.
//
//   flood_writer LINK BYTES MARKER START_FILE REPORT_FILE [RATE_BYTES_PER_S] [HOLD_S]
//
// LINK: the symlink to create (e.g. dosdevices/com1), or "-" to only print the slave's
// path. The flood starts when START_FILE exists and ends with a line holding MARKER. The
// report gives the start time, the bytes sent and the flow-control counts. The line stays
// open for HOLD_S seconds afterwards (default 30).
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

double wallClock() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Line n: its number, then printable characters shifted by n: 72 columns, CR LF.
std::string floodLine(long n) {
  char number[16];
  std::snprintf(number, sizeof number, "%08ld ", n);
  std::string line = number;
  for (int i = 0; line.size() < 72; ++i) line += static_cast<char>(33 + (n + i) % 94);
  return line + "\r\n";
}

struct Flow {
  bool stopped = false;
  long xoffs = 0;
  long xons = 0;
  long overflows = 0;  // XOFF while stopped
};

// Reads what the program sent; returns false when the line is gone.
bool readFlowControl(int master, Flow& flow, int waitMillis) {
  pollfd in{master, POLLIN, 0};
  if (::poll(&in, 1, waitMillis) <= 0) return true;
  char buffer[256];
  ssize_t n = ::read(master, buffer, sizeof buffer);
  if (n <= 0) return n < 0 && errno == EAGAIN;
  for (ssize_t i = 0; i < n; ++i) {
    if (buffer[i] == 19) {
      if (flow.stopped) ++flow.overflows;
      flow.stopped = true;
      ++flow.xoffs;
    } else if (buffer[i] == 17) {
      flow.stopped = false;
      ++flow.xons;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s LINK BYTES MARKER START_FILE REPORT [RATE] [HOLD_S]\n",
                 argv[0]);
    return 2;
  }
  std::string link = argv[1];
  long total = std::atol(argv[2]);
  std::string marker = argv[3];
  std::filesystem::path startFile = argv[4], reportFile = argv[5];
  double rate = argc > 6 ? std::atof(argv[6]) : 0;
  int hold = argc > 7 ? std::atoi(argv[7]) : 30;

  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return 1;
  std::string slave = ::ptsname(master);
  int keepOpen = ::open(slave.c_str(), O_RDWR | O_NOCTTY);  // no hang-up between opens
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  if (link != "-") {
    std::filesystem::remove(link);
    std::filesystem::create_symlink(slave, link);
  }
  std::printf("%s\n", slave.c_str());
  std::fflush(stdout);

  Flow flow;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
       !std::filesystem::exists(startFile);) {
    if (std::chrono::steady_clock::now() > until) return 1;
    readFlowControl(master, flow, 10);
  }
  flow = Flow{};

  double start = wallClock();
  long sent = 0, lineNumber = 0;
  std::string pending;
  constexpr std::size_t chunk = 64;  // small, so that an XOFF stops us within one chunk
  // Bounded: a program that stops reading for 30 s (gone, or stopped us for good) ends it.
  auto lastProgress = std::chrono::steady_clock::now();
  while (sent < total || !pending.empty()) {
    if (std::chrono::steady_clock::now() - lastProgress > std::chrono::seconds(30)) break;
    if (!readFlowControl(master, flow, 0)) break;
    if (flow.stopped) {
      readFlowControl(master, flow, 1);
      continue;
    }
    while (pending.size() < chunk && sent + static_cast<long>(pending.size()) < total)
      pending += floodLine(lineNumber++);
    if (sent + static_cast<long>(pending.size()) >= total &&
        pending.find(marker) == std::string::npos)
      pending += marker + "\r\n";
    if (rate > 0) {  // hold back to the given rate
      double due = start + static_cast<double>(sent) / rate;
      double now = wallClock();
      if (due > now) std::this_thread::sleep_for(std::chrono::duration<double>(due - now));
    }
    ssize_t n = ::write(master, pending.data(), std::min(pending.size(), chunk));
    if (n > 0) {
      lastProgress = std::chrono::steady_clock::now();
      sent += n;
      pending.erase(0, static_cast<std::size_t>(n));
    } else {
      pollfd out{master, POLLOUT, 0};
      ::poll(&out, 1, 5);
    }
  }
  double end = wallClock();

  auto writeReport = [&] {
    FILE* report = std::fopen(reportFile.c_str(), "w");
    if (report == nullptr) return;
    std::fprintf(report, "start=%.6f\nwritten=%.6f\nbytes=%ld\nlines=%ld\n", start, end, sent,
                 lineNumber);
    std::fprintf(report, "xoff=%ld\nxon=%ld\noverflow=%ld\n", flow.xoffs, flow.xons,
                 flow.overflows);
    std::fclose(report);
  };
  writeReport();
  // Keep the line open (and keep counting) while the program idles.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(hold);
       std::chrono::steady_clock::now() < until;)
    if (!readFlowControl(master, flow, 100)) break;
  writeReport();
  ::close(keepOpen);
  ::close(master);
  return 0;
}

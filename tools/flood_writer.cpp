// The far end of a serial line for bench/flood.sh: makes a pty pair, binds the slave where
// the program under test looks for its line, and runs the floods it is told to through a
// control FIFO, one after another, keeping the line open in between. A flood sends numbered
// lines of printable text in writes of a given size, as fast as the line takes them or at a
// given rate, stopping on XOFF (19) and going on at XON (17). An XOFF while already stopped
// is what the program sends when its receive queue overflowed: it is counted.
//
//   flood_writer LINK CONTROL_FIFO
//
// LINK: the symlink to create (e.g. dosdevices/com1), or "-" to only print the slave's path
// (printed on the first line of the output either way). Commands, one a line:
//
//   run BYTES CHUNK RATE MARKER REPORT LAGLOG [ansi]
//                                               flood BYTES in writes of CHUNK bytes at RATE
//                                               bytes/s (0: no limit), then a line holding
//                                               MARKER; REPORT gets the figures, LAGLOG one
//                                               "line-number seconds" row per line, the
//                                               moment its number had been written; "ansi":
//                                               lines drawn as ANSI art (colours, cursor
//                                               moves), the number still plain text
//   quit
//
// Times are CLOCK_MONOTONIC seconds, shared by every process of the machine.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

double monotonic() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double realTime() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void sleepUntil(double when) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(when);
  t.tv_nsec = static_cast<long>((when - static_cast<double>(t.tv_sec)) * 1e9);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

// Line n: its number, then printable characters shifted by n: 72 columns, CR LF.
constexpr std::size_t numberLength = 9;  // "%08ld "
std::string floodLine(long n) {
  char number[24];
  std::snprintf(number, sizeof number, "%08ld ", n);
  std::string line = number;
  for (int i = 0; line.size() < 72; ++i) line += static_cast<char>(33 + (n + i) % 94);
  return line + "\r\n";
}

// Line n as ANSI art draws it: colour changes and cursor moves between pieces of printable
// text, 72 columns on the screen. `numberEnd` is where the number's last byte ends.
std::string ansiFloodLine(long n, std::size_t& numberEnd) {
  char number[24];
  std::snprintf(number, sizeof number, "%08ld ", n);
  std::string line = "\x1b[" + std::string(n % 2 ? "1;" : "") + std::to_string(31 + n % 7) + ";4" +
                     std::to_string(n % 8) + "m" + number;
  numberEnd = line.size();
  int column = static_cast<int>(numberLength);
  for (int piece = 0; column < 72; ++piece) {
    line +=
        "\x1b[" + std::to_string(piece % 3 ? 0 : 1) + ";3" + std::to_string((n + piece) % 8) + "m";
    for (int i = 0; i < 8 && column < 70; ++i, ++column)
      line += static_cast<char>(33 + (n + piece + i) % 94);
    line += "\x1b[2C";  // two columns on, over what is there
    column += 2;
  }
  return line + "\x1b[0m\r\n";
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

struct Run {
  long bytes = 0;
  std::size_t chunk = 64;
  double rate = 0;
  std::string marker, report, lagLog;
  bool ansi = false;
};

void flood(int master, const Run& run) {
  Flow flow;
  const double start = monotonic();
  const double startReal = realTime();
  long sent = 0, lineNumber = 0;
  std::string pending;
  // Where in the stream each line's number ends, and when that byte had gone out.
  std::vector<std::pair<long, long>> numberEnds;  // (stream offset, line)
  std::vector<std::pair<long, double>> written;   // (line, seconds)
  std::size_t nextEnd = 0;
  long queued = 0;  // stream offset of the end of `pending`
  double lastProgress = start;
  bool markerQueued = false;
  while (sent < queued || !markerQueued) {
    if (monotonic() - lastProgress > 30) break;  // a program that stopped reading for good
    if (!readFlowControl(master, flow, 0)) break;
    if (flow.stopped) {
      readFlowControl(master, flow, 1);
      continue;
    }
    while (pending.size() < run.chunk && !markerQueued) {
      if (queued < run.bytes) {
        std::size_t numberEnd = numberLength;
        std::string line = run.ansi ? ansiFloodLine(lineNumber, numberEnd) : floodLine(lineNumber);
        numberEnds.emplace_back(queued + static_cast<long>(numberEnd), lineNumber++);
        queued += static_cast<long>(line.size());
        pending += line;
      } else {
        pending += run.marker + "\r\n";
        queued += static_cast<long>(run.marker.size() + 2);
        markerQueued = true;
      }
    }
    if (run.rate > 0) sleepUntil(start + static_cast<double>(sent) / run.rate);
    ssize_t n = ::write(master, pending.data(), std::min(pending.size(), run.chunk));
    if (n > 0) {
      double now = monotonic();
      lastProgress = now;
      sent += n;
      pending.erase(0, static_cast<std::size_t>(n));
      for (; nextEnd < numberEnds.size() && numberEnds[nextEnd].first <= sent; ++nextEnd)
        written.emplace_back(numberEnds[nextEnd].second, now);
    } else {
      pollfd out{master, POLLOUT, 0};
      ::poll(&out, 1, 5);
    }
  }
  const double end = monotonic();
  if (FILE* log = std::fopen(run.lagLog.c_str(), "w")) {
    for (const auto& [line, when] : written) std::fprintf(log, "%ld %.6f\n", line, when);
    std::fclose(log);
  }
  std::string temporary = run.report + ".part";
  if (FILE* report = std::fopen(temporary.c_str(), "w")) {
    std::fprintf(report, "start=%.6f\nstart_real=%.6f\nwritten=%.6f\nbytes=%ld\nlines=%ld\n", start,
                 startReal, end, sent, lineNumber);
    std::fprintf(report, "xoff=%ld\nxon=%ld\noverflow=%ld\n", flow.xoffs, flow.xons,
                 flow.overflows);
    std::fclose(report);
    std::rename(temporary.c_str(), run.report.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LINK CONTROL_FIFO\n", argv[0]);
    return 2;
  }
  std::string link = argv[1];
  const char* control = argv[2];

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

  // The FIFO is opened for reading and writing, so it never reports an end of its own.
  int commands = ::open(control, O_RDWR | O_NONBLOCK);
  if (commands < 0) return 1;
  std::string buffered;
  Flow idle;
  for (const double until = monotonic() + 3600; monotonic() < until;) {
    pollfd fds[2] = {{commands, POLLIN, 0}, {master, POLLIN, 0}};
    ::poll(fds, 2, 1000);
    if (fds[1].revents & POLLIN) readFlowControl(master, idle, 0);  // what the program sent
    if (!(fds[0].revents & POLLIN)) continue;
    char chunk[512];
    ssize_t n = ::read(commands, chunk, sizeof chunk);
    if (n > 0) buffered.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t eol; (eol = buffered.find('\n')) != std::string::npos;) {
      std::istringstream words(buffered.substr(0, eol));
      buffered.erase(0, eol + 1);
      std::string verb;
      words >> verb;
      if (verb == "quit") {
        ::close(keepOpen);
        ::close(master);
        return 0;
      }
      Run run;
      if (verb == "run" &&
          (words >> run.bytes >> run.chunk >> run.rate >> run.marker >> run.report >> run.lagLog)) {
        std::string kind;
        run.ansi = (words >> kind) && kind == "ansi";
        flood(master, run);
      }
    }
  }
  return 0;
}

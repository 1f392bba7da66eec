// ZMODEM beside lrzsz, for bench/zmodem.sh: the same random data from lrzsz's sz to its rz
// (socket to socket, and on this program's path through a pty), from sz to this program's
// receiver and from this program's sender to rz; first through
// line_proxy as fast as it goes, then at a paced line rate. For each pair: the data-phase
// bytes per second, its ratio to lrzsz's own pair, and each side's CPU time per MiB.
//
//   zmodem_bench [MiB unpaced] [KiB paced] [rate bytes/s] [runs]
//
// The data phase is timed by difference: a transfer of the whole data less one of 1 KiB,
// so that the start and the end (ZFIN, "OO") cancel out. The engine is on a pty slave
// through the termios adapter; lrzsz's pair runs socket to socket and on the engine's
// path (see Pair).
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux_clock.h"
#include "platform/posix_fd.h"
#include "platform/tty/tty_serial.h"
#include "protocols/zmodem.h"
#include "support/child_process.h"
#include "support/lrzsz.h"
#include "support/pty.h"
#include "support/scenario.h"
#include "support/zmodem_driver.h"

namespace telvaro::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// LrzszBoth: socket to socket through the proxy. SzOnPty: lrzsz's pair on the engine's
// sending path, sz on the pty slave where the engine's sender sits. RzBehindPty: the
// engine's receiving path for lrzsz's pair, sz's socket through the proxy to the pty, and
// from the slave a second, unpaced proxy to rz's socket (rz cannot sit on the pty: its
// flush at the end throws its last answer away), one relay more than the engine pays,
// whose CPU time is counted for neither side.
enum class Pair { LrzszBoth, RzBehindPty, SzToEngine, SzOnPty, EngineToRz };

bool samePathAsReceiver(Pair pair) {
  return pair == Pair::RzBehindPty || pair == Pair::SzToEngine;
}

struct Line {
  Line(double rate, Pair pair) {
    ChildLaunch launch;
    launch.argv = {std::string(TELVARO_BINARY_DIR) + "/line_proxy", "--limit", "900"};
    if (rate > 0) launch.argv.insert(launch.argv.end(), {"--rate", std::to_string(rate)});
    if (pair == Pair::LrzszBoth) {
      launch.fds = {{3, sender.line.get()}, {4, receiver.line.get()}};
    } else {
      hold = openRaw(engine.slavePath());
      launch.fds = {{3, engine.master()},
                    {4, (samePathAsReceiver(pair) ? sender : receiver).line.get()}};
    }
    proxy.emplace(launch);
    if (pair == Pair::RzBehindPty) {
      relayEnd = openRaw(engine.slavePath());
      ChildLaunch relayLaunch;
      relayLaunch.argv = {launch.argv[0], "--limit", "900"};
      relayLaunch.fds = {{3, relayEnd.get()}, {4, receiver.line.get()}};
      relay.emplace(relayLaunch);
    }
  }
  ~Line() {
    proxy->stop(2s);
    if (relay) relay->stop(2s);
  }
  LrzszSocket sender, receiver;
  PtyPair engine;
  UniqueFd hold, relayEnd;
  std::optional<ChildProcess> proxy, relay;
};

struct Engine {
  explicit Engine(const std::string& path) : device(path) {
    device.open({115200, 'N', 8, 1, true, false}, queue);
  }
  LinuxClock clock;
  ReceiveQueue queue;
  TtySerialDevice device;
  ZmodemDriver driver{clock, device, queue};
};

double threadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// An ended child's CPU seconds, read before it is reaped; -1 when it did not end in time.
double childCpu(ChildProcess& child, std::chrono::milliseconds limit) {
  const auto deadline = SteadyClock::now() + limit;
  siginfo_t info{};
  for (;;) {
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid != 0)
      break;
    if (SteadyClock::now() > deadline) return -1;
    ::usleep(1000);
  }
  std::ifstream stat("/proc/" + std::to_string(child.pid()) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::atof(field.c_str());
  const int status = child.wait(1s);
  return status == 0 ? ticks / static_cast<double>(sysconf(_SC_CLK_TCK)) : -1;
}

struct Run {
  double seconds = -1, senderCpu = 0, receiverCpu = 0;
};

Run transfer(Pair pair, const std::string& data, double rate) {
  TempDir dir;
  dir.write("data.bin", data);
  std::filesystem::create_directory(dir / "in");
  Line line(rate, pair);
  const double bound = 30 + 2 * static_cast<double>(data.size()) / (rate > 0 ? rate : 200000);
  const auto limit = std::chrono::milliseconds(static_cast<long>(bound * 1000));
  const auto deadline = SteadyClock::now() + limit;
  Run run;
  bool ok = true;
  const auto start = SteadyClock::now();
  std::optional<Engine> engine;
  std::unique_ptr<ChildProcess> sz, rz;
  double engineCpu = 0;
  if (pair != Pair::SzToEngine)
    rz = startLrzsz({"rz", "-q", "-y"}, line.receiver, dir / "in", dir / "rz.log");
  if (pair == Pair::SzOnPty) {
    ChildLaunch launch;
    launch.argv = {"sz", "-q", "data.bin"};
    launch.cwd = dir.path();
    launch.stdioTty = line.engine.slavePath();
    launch.stderrFile = dir / "sz.log";
    sz = std::make_unique<ChildProcess>(launch);
  } else if (pair != Pair::EngineToRz) {
    sz = startLrzsz({"sz", "-q", "data.bin"}, line.sender, dir.path(), dir / "sz.log");
  }
  if (pair == Pair::SzToEngine || pair == Pair::EngineToRz) {
    engine.emplace(line.engine.slavePath());
    engine->driver.x.cancelKey = [&] { return SteadyClock::now() > deadline; };
    const double before = threadCpu();
    if (pair == Pair::SzToEngine) {
      ok = ZmodemReceiver(engine->driver).run() == ReceiveEnd::Complete;
    } else {
      engine->driver.outgoing = {{BatchFile{"data.bin", -1, 0}, data}};
      ok = ZmodemSender(engine->driver).run() == TransmitEnd::Complete;
    }
    engineCpu = threadCpu() - before;
  }
  const double szCpu = sz ? childCpu(*sz, limit) : 0, rzCpu = rz ? childCpu(*rz, limit) : 0;
  run.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  if (szCpu < 0 || rzCpu < 0) ok = false;
  run.senderCpu = pair == Pair::EngineToRz ? engineCpu : szCpu;
  run.receiverCpu = pair == Pair::SzToEngine ? engineCpu : rzCpu;
  const std::string got = pair == Pair::SzToEngine
                              ? (engine->driver.received.empty() ? "" : engine->driver.received[0].data)
                              : dir.read("in/data.bin");
  if (got != data) ok = false;
  if (!ok) {
    std::fprintf(stderr, "a run failed:\n%s%s\n", dir.read("sz.log").c_str(), dir.read("rz.log").c_str());
    run.seconds = -1;
  }
  return run;
}

struct Figure {
  double rate = 0;                 // data-phase bytes a second, best run; 0: a run failed
  double senderCpu = 0, receiverCpu = 0;  // seconds per MiB of the whole transfer, best run
};

std::vector<Figure> figures(const std::vector<Pair>& pairs, const std::string& data, double rate,
                            int runs) {
  const std::string small = data.substr(0, 1024);
  std::vector<Figure> out(pairs.size());
  std::vector<bool> failed(pairs.size(), false);
  const double mib = static_cast<double>(data.size()) / 1048576;
  for (int i = 0; i < runs; ++i)
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      const Run whole = transfer(pairs[p], data, rate), one = transfer(pairs[p], small, rate);
      if (whole.seconds < 0 || one.seconds < 0) {
        failed[p] = true;
        continue;
      }
      const double r = static_cast<double>(data.size() - small.size()) / (whole.seconds - one.seconds);
      if (r > out[p].rate) out[p] = {r, whole.senderCpu / mib, whole.receiverCpu / mib};
    }
  for (std::size_t p = 0; p < pairs.size(); ++p)
    if (failed[p]) out[p].rate = 0;
  return out;
}

}  // namespace
// What the paced line can carry of `data` as ZMODEM must put it there: each byte that
// both ends always escape (ZDLE, DLE, XON, XOFF and their 8th-bit forms, CR after '@')
// takes two. Headers and CRCs are left out, so the figure is a little above the real one.
double escapedLimit(const std::string& data, double rate) {
  std::size_t escapes = 0;
  char last = 0;
  for (const char c : data) {
    const auto u = static_cast<unsigned char>(c);
    const unsigned low = u & 0x7F;
    escapes += low == 0x10 || low == 0x11 || low == 0x13 || low == 0x18 ||
               (low == 0x0D && (static_cast<unsigned char>(last) & 0x7F) == '@');
    last = c;
  }
  return rate * static_cast<double>(data.size()) / static_cast<double>(data.size() + escapes);
}

}  // namespace telvaro::test

int main(int argc, char** argv) {
  using namespace telvaro::test;
  const double mib = argc > 1 ? std::atof(argv[1]) : 20;
  const double pacedKib = argc > 2 ? std::atof(argv[2]) : 512;
  const double rate = argc > 3 ? std::atof(argv[3]) : 11520;
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  const std::string data = randomBytes(static_cast<std::size_t>(mib * 1048576), 7);
  const std::string paced = randomBytes(static_cast<std::size_t>(pacedKib * 1024), 8);
  const std::vector<Pair> pairs = {Pair::LrzszBoth, Pair::RzBehindPty, Pair::SzToEngine,
                                   Pair::SzOnPty, Pair::EngineToRz};
  const char* names[] = {"sz -> rz", "sz -> pty -> rz", "sz -> telvaro =Z", "sz (pty) -> rz",
                         "telvaro =Z -> rz"};
  // lrzsz's pair on the same path as each row: the engine's rows against lrzsz with the
  // same side on the pty, lrzsz's own rows against themselves.
  const std::size_t samePath[] = {0, 1, 1, 3, 3};
  std::printf("ZMODEM, random data, best of %d runs\n", runs);
  std::fflush(stdout);
  const std::vector<Figure> none(pairs.size());
  const std::vector<Figure> fast = mib > 0 ? figures(pairs, data, 0, runs) : none;
  const std::vector<Figure> slow = pacedKib > 0 ? figures(pairs, paced, rate, runs) : none;
  const double limit = escapedLimit(paced, rate);
  std::printf("%-18s %11s %9s %8s %14s %14s %11s %8s %8s\n", "", "fast (B/s)", "same path",
              "sockets", "send CPU s/MiB", "recv CPU s/MiB", "paced (B/s)", "of line",
              "of limit");
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
  for (std::size_t p = 0; p < pairs.size(); ++p)
    std::printf("%-18s %11.0f %9.2f %8.2f %14.4f %14.4f %11.1f %8.3f %8.3f\n", names[p],
                fast[p].rate, ratio(fast[p].rate, fast[samePath[p]].rate),
                ratio(fast[p].rate, fast[0].rate), fast[p].senderCpu, fast[p].receiverCpu,
                slow[p].rate, slow[p].rate / rate, slow[p].rate / limit);
  std::printf(
      "(%.2f MiB as fast as the line goes, CPU of that run; %.0f KiB at %.0f B/s. of line: "
      "to that rate; of limit: to %.1f B/s, what the line carries of this data once the "
      "bytes every ZMODEM escapes take two (headers and CRCs left out); 0: a run failed. "
      "same path: the ratio to lrzsz's pair with the same side on the pty slave; sockets: "
      "to lrzsz's pair socket to socket)\n",
      mib, pacedKib, rate, limit);
  return 0;
}

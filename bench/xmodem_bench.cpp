// XMODEM beside lrzsz, for bench/xmodem.sh: the same random data from lrzsz sx to rx, from
// sx to this program's receiver and from this program's sender to rx; first through
// line_proxy as fast as it goes, then at a paced line rate.
//
//   xmodem_bench [MiB unpaced] [KiB paced] [rate bytes/s] [runs]
//
// The data phase is timed by difference: a transfer of the whole data less one of a single
// block, so that start-up and lrzsz's end-of-file wait (about 1 s) cancel out.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux_clock.h"
#include "platform/posix_fd.h"
#include "platform/tty/tty_serial.h"
#include "support/child_process.h"
#include "support/lrzsz.h"
#include "support/pty.h"
#include "support/scenario.h"
#include "support/xmodem_driver.h"
#include "protocols/xmodem.h"

namespace telvaro::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

enum class Pair { LrzszBoth, SxToEngine, EngineToRx };

// The line of one run: line_proxy, as fast as it goes or paced, between lrzsz's socket
// and this program's pty slave (held open and raw, so that its master never reads as hung
// up while a program starts or ends), or between the sockets of two lrzsz. lrzsz is on no
// tty: on a pty its flush after the last ACK throws that ACK away now and then, and sx then
// repeats its end marker a minute later (support/lrzsz.h).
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
                    {4, (pair == Pair::SxToEngine ? sender : receiver).line.get()}};
    }
    proxy.emplace(launch);
  }
  ~Line() { proxy->stop(2s); }
  LrzszSocket sender, receiver;
  PtyPair engine;
  UniqueFd hold;
  std::optional<ChildProcess> proxy;
};

bool waitForText(const TempDir& dir, const std::string& file, const std::string& text) {
  const auto deadline = SteadyClock::now() + 10s;
  while (dir.read(file).find(text) == std::string::npos) {
    if (SteadyClock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The engine on one end of the line, on real time.
struct Engine {
  explicit Engine(const std::string& path) : device(path) {
    device.open({19200, 'N', 8, 1, true, false}, queue);
  }
  LinuxClock clock;
  ReceiveQueue queue;
  TtySerialDevice device;
  XmodemDriver driver{clock, device, queue};
};

// The longest a run may take: twice its data at the line's rate (a fast line counted at
// 20 KB/s, slower than any machine runs it), and half a minute for the ends. A run past
// it has failed; its programs are stopped.
std::chrono::milliseconds runBound(const std::string& data, double rate) {
  const double seconds = 30 + 2 * static_cast<double>(data.size()) / (rate > 0 ? rate : 20000);
  return std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

// Seconds from the receiver's start to the end of both sides; negative on a failure.
double transfer(Pair pair, const std::string& data, double rate) {
  TempDir dir;
  dir.write("data.bin", data);
  Line line(rate, pair);
  const auto bound = runBound(data, rate);
  const auto deadline = SteadyClock::now() + bound;
  std::unique_ptr<ChildProcess> sx, rx;
  std::optional<Engine> engine;
  bool ok = true;
  SteadyClock::time_point start;
  // The engine gives up once the run is past its bound, as a user would press Alt-R.
  const auto watchdog = [&] { return SteadyClock::now() > deadline; };
  if (pair == Pair::EngineToRx) {
    engine.emplace(line.engine.slavePath());
    engine->driver.source = data;
    engine->driver.cancelKey = watchdog;
    start = SteadyClock::now();
    rx = startLrzsz({"rx", "-X", "-q", "out.bin"}, line.receiver, dir.path(), dir / "rx.log");
    ok = XmodemSender(engine->driver).run() == TransmitEnd::Complete;
  } else {
    sx = startLrzsz({"sx", "-X", "data.bin"}, line.sender, dir.path(), dir / "sx.log");
    if (!waitForText(dir, "sx.log", "receive command now")) return -1;
    start = SteadyClock::now();
    if (pair == Pair::LrzszBoth) {
      rx = startLrzsz({"rx", "-X", "-q", "out.bin"}, line.receiver, dir.path(), dir / "rx.log");
    } else {
      engine.emplace(line.engine.slavePath());
      engine->driver.cancelKey = watchdog;
      ok = XmodemReceiver(engine->driver).run() == ReceiveEnd::Complete;
    }
  }
  for (auto* child : {sx.get(), rx.get()}) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(deadline - SteadyClock::now(), SteadyClock::duration(0)));
    if (child && child->wait(left) != 0) ok = false;
  }
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  std::string got =
      engine && pair == Pair::SxToEngine ? engine->driver.received() : dir.read("out.bin");
  if (got.substr(0, data.size()) != data) ok = false;
  if (!ok)
    std::fprintf(stderr, "a run failed:\n%s%s\n", dir.read("sx.log").c_str(),
                 dir.read("rx.log").c_str());
  return ok ? seconds : -1;
}

// Data-phase bytes per second of each pair, the best of `runs` (0 when a run failed). The
// pairs take turns, so that a change in the machine's load touches them alike; the best run
// is the one least disturbed by that load.
struct Figure {
  double best = 0;  // bytes per second; 0 when a run failed
  int heldUp = 0;   // runs that took more than twice as long as the best
};

std::vector<Figure> dataRates(const std::vector<Pair>& pairs, const std::string& data, double rate,
                              int runs) {
  const std::string one = data.substr(0, 128);
  std::vector<std::vector<double>> rates(pairs.size());
  std::vector<bool> failed(pairs.size(), false);
  for (int i = 0; i < runs; ++i) {
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      const double whole = transfer(pairs[p], data, rate), single = transfer(pairs[p], one, rate);
      if (std::getenv("XMODEM_BENCH_VERBOSE"))
        std::fprintf(stderr, "  pair %zu: whole %.3f s, one block %.3f s\n", p, whole, single);
      if (whole < 0 || single < 0) failed[p] = true;
      rates[p].push_back(static_cast<double>(data.size() - one.size()) / (whole - single));
    }
  }
  std::vector<Figure> figures(pairs.size());
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const double best = *std::max_element(rates[p].begin(), rates[p].end());
    figures[p].best = failed[p] ? 0 : best;
    for (double r : rates[p]) figures[p].heldUp += r < best / 2;
  }
  return figures;
}

}  // namespace
}  // namespace telvaro::test

int main(int argc, char** argv) {
  using namespace telvaro::test;
  const double mib = argc > 1 ? std::atof(argv[1]) : 1;
  const double pacedKib = argc > 2 ? std::atof(argv[2]) : 64;
  const double rate = argc > 3 ? std::atof(argv[3]) : 1920;
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  const std::string data = randomBytes(static_cast<std::size_t>(mib * 1048576), 7);
  const std::string paced = randomBytes(static_cast<std::size_t>(pacedKib * 1024), 8);

  struct Row {
    const char* name;
    Pair pair;
  };
  const Row rows[] = {{"lrzsz sx -> lrzsz rx", Pair::LrzszBoth},
                      {"lrzsz sx -> telvaro", Pair::SxToEngine},
                      {"telvaro -> lrzsz rx", Pair::EngineToRx}};
  std::vector<Pair> pairs;
  for (const Row& row : rows) pairs.push_back(row.pair);
  std::printf("XMODEM checksum, random data, data phase, best of %d runs\n", runs);
  std::fflush(stdout);
  const std::vector<Figure> none(pairs.size());
  const std::vector<Figure> fast = mib > 0 ? dataRates(pairs, data, 0, runs) : none;
  const std::vector<Figure> slow = pacedKib > 0 ? dataRates(pairs, paced, rate, runs) : none;
  std::printf("%-22s %14s %8s %9s %13s %11s %9s\n", "", "fast (B/s)", "vs lrzsz", "held up",
              "paced (B/s)", "efficiency", "held up");
  for (std::size_t p = 0; p < pairs.size(); ++p)
    std::printf("%-22s %14.0f %8.2f %9d %13.1f %11.3f %9d\n", rows[p].name, fast[p].best,
                fast[0].best > 0 ? fast[p].best / fast[0].best : 0, fast[p].heldUp, slow[p].best,
                slow[p].best / rate, slow[p].heldUp);
  std::printf(
      "(%.2f MiB as fast as the line goes; %.0f KiB at %.0f B/s, ideal efficiency 128/132 = %.3f "
      "less the turnarounds; 0: a run failed; held up: runs at less than half the best)\n",
      mib, pacedKib, rate, 128.0 / 132);
  return 0;
}

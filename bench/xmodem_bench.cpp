// The XMODEM family beside lrzsz, for bench/xmodem.sh: for each variant ("=X" checksum,
// "=C" CRC, "=K" 1K blocks, "=Y" YMODEM batch) the same random data from lrzsz's own
// sender to its own receiver (socket to socket, and on this program's path through a
// pty), from that sender to this program's receiver and from this program's sender to
// that receiver; first through line_proxy as fast as it goes, then at a paced line rate.
//
//   xmodem_bench [MiB unpaced] [KiB paced] [rate bytes/s] [runs] [variants: XCKY]
//
// The data phase is timed by difference: a transfer of the whole data less one of a single
// block, so that start-up and lrzsz's end-of-file wait (about 1 s) cancel out.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux_clock.h"
#include "platform/posix_fd.h"
#include "platform/tty/tty_serial.h"
#include "protocols/xmodem.h"
#include "protocols/xmodem_family.h"
#include "support/child_process.h"
#include "support/family_driver.h"
#include "support/lrzsz.h"
#include "support/pty.h"
#include "support/scenario.h"
#include "support/xmodem_driver.h"

namespace telvaro::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// LrzszBoth: socket to socket through the proxy. SxOnPty: lrzsz's pair on the engine's
// path, sx on the pty slave where the engine's sender sits. RxBehindPty: the engine's
// receiving path for lrzsz's pair, sx's socket through the proxy to the pty, and from
// the slave a second, unpaced proxy to rx's socket (rx itself cannot sit on the pty: its
// flush after the last ACK throws that ACK away), one relay more than the engine pays.
enum class Pair { LrzszBoth, RxBehindPty, SxToEngine, SxOnPty, EngineToRx };

bool onPty(Pair pair) {
  return pair != Pair::LrzszBoth;
}
bool engineOrRxOnPty(Pair pair) {
  return pair == Pair::RxBehindPty || pair == Pair::SxToEngine;
}

// A variant by lrzsz's own pair for it (support/lrzsz.h); its engines are the family's, or
// the checksum engines of "=X".
using Variant = LrzszPair;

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
    if (!onPty(pair)) {
      launch.fds = {{3, sender.line.get()}, {4, receiver.line.get()}};
    } else {
      hold = openRaw(engine.slavePath());
      launch.fds = {{3, engine.master()},
                    {4, (engineOrRxOnPty(pair) ? sender : receiver).line.get()}};
    }
    proxy.emplace(launch);
    if (pair == Pair::RxBehindPty) {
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

// lrzsz on the pty slave, its standard input and output.
std::unique_ptr<ChildProcess> startOnPty(std::vector<std::string> argv, const Line& line,
                                         const std::filesystem::path& cwd,
                                         const std::filesystem::path& log) {
  ChildLaunch launch;
  launch.argv = std::move(argv);
  launch.cwd = cwd;
  launch.stdioTty = line.engine.slavePath();
  launch.stderrFile = log;
  return std::make_unique<ChildProcess>(launch);
}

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
  XmodemDriver plain{clock, device, queue};
  FamilyDriver driver{plain, queue};
};

// The longest a run may take: twice its data at the line's rate (a fast line counted at
// 20 KB/s, slower than any machine runs it), and half a minute for the ends. A run past
// it has failed; its programs are stopped.
std::chrono::milliseconds runBound(const std::string& data, double rate) {
  const double seconds = 30 + 2 * static_cast<double>(data.size()) / (rate > 0 ? rate : 20000);
  return std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

// lrzsz's command line for one side of `v`: quiet on the receiving side (sx must say when
// it is ready), the file's name unless block 0 gives it.
std::vector<std::string> lrzszSide(const Variant& v, bool sender) {
  std::vector<std::string> argv = sender ? v.sender : v.receiver;
  if (!sender) argv.push_back("-q");
  if (sender || !v.batch()) argv.push_back("data.bin");
  return argv;
}

bool engineReceives(const Variant& v, FamilyDriver& driver) {
  if (!v.family) return XmodemReceiver(driver.x).run() == ReceiveEnd::Complete;
  return FamilyReceiver(driver, *v.family).run() == ReceiveEnd::Complete;
}

// The file to send, `data` (a YMODEM batch of it as data.bin), made ready before the run's
// clock starts, as lrzsz's sender has read its file before it says it is ready.
void engineLoads(const Variant& v, FamilyDriver& driver, const std::string& data) {
  driver.x.source = data;
  if (v.family)
    driver.outgoing = {{BatchFile{"data.bin", static_cast<std::int64_t>(data.size()), 0}, data}};
}

bool engineSends(const Variant& v, FamilyDriver& driver) {
  if (!v.family) return XmodemSender(driver.x).run() == TransmitEnd::Complete;
  return FamilySender(driver, *v.family).run() == TransmitEnd::Complete;
}

// Seconds from the receiver's start to the end of both sides; negative on a failure. The
// sender works in the run's directory, the receiver in in/ below it.
double transfer(const Variant& v, Pair pair, const std::string& data, double rate) {
  TempDir dir;
  dir.write("data.bin", data);
  std::filesystem::create_directory(dir / "in");
  Line line(rate, pair);
  const auto bound = runBound(data, rate);
  const auto deadline = SteadyClock::now() + bound;
  std::unique_ptr<ChildProcess> sx, rx;
  std::optional<Engine> engine;
  bool ok = true;
  SteadyClock::time_point start;
  // The engine gives up once the run is past its bound, as a user would press Alt-R.
  const auto watchdog = [&] { return SteadyClock::now() > deadline; };
  const auto startRx = [&] {
    rx = startLrzsz(lrzszSide(v, false), line.receiver, dir / "in", dir / "rx.log");
  };
  if (pair == Pair::EngineToRx) {
    engine.emplace(line.engine.slavePath());
    engine->driver.x.cancelKey = watchdog;
    engineLoads(v, engine->driver, data);
    start = SteadyClock::now();
    startRx();
    ok = engineSends(v, engine->driver);
  } else {
    sx = pair == Pair::SxOnPty
             ? startOnPty(lrzszSide(v, true), line, dir.path(), dir / "sx.log")
             : startLrzsz(lrzszSide(v, true), line.sender, dir.path(), dir / "sx.log");
    // sb says nothing; sx is ready once it has said so.
    if (!v.batch() && !waitForText(dir, "sx.log", "receive command now")) return -1;
    start = SteadyClock::now();
    if (pair != Pair::SxToEngine) {
      startRx();
    } else {
      engine.emplace(line.engine.slavePath());
      engine->driver.x.cancelKey = watchdog;
      ok = engineReceives(v, engine->driver);
    }
  }
  for (auto* child : {sx.get(), rx.get()}) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(deadline - SteadyClock::now(), SteadyClock::duration(0)));
    if (child && child->wait(left) != 0) ok = false;
  }
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  std::string got =
      engine && pair == Pair::SxToEngine ? engine->driver.x.received() : dir.read("in/data.bin");
  // XMODEM fills the last block; a YMODEM file is cut to its size.
  if (got.substr(0, data.size()) != data || (v.batch() && got.size() != data.size())) ok = false;
  if (!ok)
    std::fprintf(stderr, "a run of =%c failed:\n%s%s\n", v.letter, dir.read("sx.log").c_str(),
                 dir.read("rx.log").c_str());
  return ok ? seconds : -1;
}

// One row of the table: a variant's pair.
struct Row {
  const Variant* variant;
  Pair pair;
  std::string name;
  bool skipped = false;
};

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

std::vector<Row> rowsOf(const Variant& v) {
  const std::string sx = joined(v.sender), rx = joined(v.receiver),
                    us = std::string("telvaro =") + v.letter;
  return {{&v, Pair::LrzszBoth, sx + " -> " + rx},
          {&v, Pair::RxBehindPty, sx + " -> pty -> " + rx},
          {&v, Pair::SxToEngine, sx + " -> " + us},
          {&v, Pair::SxOnPty, sx + " (pty) -> " + rx},
          {&v, Pair::EngineToRx, us + " -> " + rx}};
}

// The row of lrzsz's pair on the same path as row `p` (five rows a variant, in rowsOf's
// order): the engine's rows against lrzsz with the same side on the pty.
std::size_t samePath(std::size_t p) {
  const std::size_t first = p / 5 * 5, at = p % 5;
  return first + (at == 2 ? 1 : at == 4 ? 3 : at);
}

// The most a stop-and-wait transfer of `v` carries at `rate`: each block's data over the
// block and its ACK, one byte, each byte 1/rate on the line; the blocks of a file of
// `size` bytes (XMODEM-1K and YMODEM send the tail of less than 1K in 128-byte blocks).
double lineLimit(const Variant& v, std::size_t size, double rate) {
  const bool large = v.family && *v.family != XmodemVariant::Crc;
  const std::size_t check = v.family ? 2 : 1;
  const std::size_t full = large ? size / 1024 : 0, small = (size - full * 1024 + 127) / 128;
  const double lineBytes =
      static_cast<double>(full * (1024 + 3 + check + 1) + small * (128 + 3 + check + 1));
  return static_cast<double>(size) / lineBytes * rate;
}

// Data-phase bytes per second of each pair over `runs` (0 when a run failed). The pairs
// take turns, so that a change in the machine's load touches them alike.
struct Figure {
  double best = 0;  // bytes per second; 0 when a run failed
  int heldUp = 0;   // runs whose own difference gave less than half of `best`
};

std::vector<Figure> dataRates(const std::vector<Row>& pairs, const std::string& data, double rate,
                              int runs) {
  const std::string one = data.substr(0, 128);
  const double bytes = static_cast<double>(data.size() - one.size());
  std::vector<std::vector<double>> rates(pairs.size());
  // The quickest whole and the quickest single block, each the least disturbed of its
  // kind: a single block held up in one run would make that run's difference too small.
  std::vector<double> fastestWhole(pairs.size(), 1e9), fastestSingle(pairs.size(), 1e9);
  std::vector<bool> failed(pairs.size(), false);
  for (int i = 0; i < runs; ++i) {
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      const Row& r = pairs[p];
      if (r.skipped) continue;
      const double whole = transfer(*r.variant, r.pair, data, rate),
                   single = transfer(*r.variant, r.pair, one, rate);
      if (std::getenv("XMODEM_BENCH_VERBOSE"))
        std::fprintf(stderr, "  %s: whole %.3f s, one block %.3f s\n", r.name.c_str(), whole,
                     single);
      if (whole < 0 || single < 0) failed[p] = true;
      fastestWhole[p] = std::min(fastestWhole[p], whole);
      fastestSingle[p] = std::min(fastestSingle[p], single);
      rates[p].push_back(bytes / (whole - single));
    }
  }
  std::vector<Figure> figures(pairs.size());
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const double best = bytes / (fastestWhole[p] - fastestSingle[p]);
    figures[p].best = failed[p] || pairs[p].skipped ? 0 : best;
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

  // Which variants, by their letters: "XCKY" (the default) for all.
  const std::string letters = argc > 5 ? argv[5] : "XCKY";
  std::vector<Row> rows;
  for (const Variant& v : lrzszPairs())
    if (letters.find(v.letter) != std::string::npos)
      for (Row& r : rowsOf(v)) rows.push_back(std::move(r));
  // XMODEM_BENCH_ROWS=34 runs only the rows at those places of each variant (0 to 4), for
  // a profile of one pair; the others print 0.
  if (const char* only = std::getenv("XMODEM_BENCH_ROWS"))
    for (std::size_t p = 0; p < rows.size(); ++p)
      rows[p].skipped = std::string(only).find(static_cast<char>('0' + p % 5)) == std::string::npos;
  std::printf("XMODEM family, random data, data phase, quickest of %d runs\n", runs);
  std::fflush(stdout);
  const std::vector<Figure> none(rows.size());
  const std::vector<Figure> fast = mib > 0 ? dataRates(rows, data, 0, runs) : none;
  const std::vector<Figure> slow = pacedKib > 0 ? dataRates(rows, paced, rate, runs) : none;
  std::printf("%-30s %11s %9s %9s %7s %11s %10s %8s %7s\n", "", "fast (B/s)", "same path",
              "sockets", "held up", "paced (B/s)", "line limit", "of limit", "held up");
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
  for (std::size_t p = 0; p < rows.size(); ++p) {
    const std::size_t sockets = p / 5 * 5, same = samePath(p);
    const double limit = lineLimit(*rows[p].variant, paced.size(), rate);
    std::printf("%-30s %11.0f %9.2f %9.2f %7d %11.1f %10.1f %8.3f %7d\n", rows[p].name.c_str(),
                fast[p].best, ratio(fast[p].best, fast[same].best),
                ratio(fast[p].best, fast[sockets].best), fast[p].heldUp, slow[p].best, limit,
                slow[p].best / limit, slow[p].heldUp);
  }
  std::printf(
      "(%.2f MiB as fast as the line goes; %.0f KiB at %.0f B/s. The line limit: each block's "
      "data over its bytes and its ACK's, %.0f B/s x 128/134 = %.1f for 128-byte CRC blocks, "
      "x 1024/1030 = %.1f for 1K blocks; 0: a run failed; held up: runs whose own "
      "difference gave less than half the figure. same path: the ratio to lrzsz's pair with "
      "the same side on the pty slave; "
      "sockets: to lrzsz's pair socket to socket)\n",
      mib, pacedKib, rate, rate, rate * 128 / 134, rate * 1024 / 1030);
  return 0;
}

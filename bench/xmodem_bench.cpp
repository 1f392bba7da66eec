// XMODEM beside lrzsz, for bench/xmodem.sh: the same random data from lrzsz sx to rx, from
// sx to this program's receiver and from this program's sender to rx; first on one pty as
// fast as it goes, then through line_proxy at a paced line rate.
//
//   xmodem_bench [MiB unpaced] [KiB paced] [rate bytes/s] [runs]
//
// The data phase is timed by difference: a transfer of the whole data less one of a single
// block, so that start-up and lrzsz's end-of-file wait (about 1 s) cancel out.
#include <fcntl.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux_clock.h"
#include "platform/posix_fd.h"
#include "platform/tty_serial.h"
#include "support/child_process.h"
#include "support/pty.h"
#include "support/scenario.h"
#include "support/xmodem_driver.h"
#include "xmodem/xmodem.h"

namespace telvaro::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

enum class Pair { LrzszBoth, SxToEngine, EngineToRx };

std::string randomBytes(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

UniqueFd openRaw(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  termios t{};
  if (fd && ::tcgetattr(fd.get(), &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(fd.get(), TCSANOW, &t);
  }
  return fd;
}

// One end of the line: a pty slave by path, or a pty master by descriptor.
struct End {
  std::string path;
  int master = -1;
};

// The line of one run: one pty, or two joined by the pacing proxy. Slaves are held open
// (and raw) so that no master reads as hung up while a program starts or ends.
// On one pty, lrzsz is on the slave and the engine (or rx, beside sx) on the master.
struct Line {
  Line(double rate, Pair pair) {
    if (rate <= 0) {
      holds.push_back(openRaw(a.slavePath()));
      sender = {a.slavePath(), -1};
      receiver = {"", a.master()};
      if (pair == Pair::EngineToRx) std::swap(sender, receiver);
      return;
    }
    holds.push_back(openRaw(a.slavePath()));
    holds.push_back(openRaw(b.slavePath()));
    sender = {a.slavePath(), -1};
    receiver = {b.slavePath(), -1};
    ChildSpec spec;
    spec.argv = {std::string(TELVARO_BINARY_DIR) + "/line_proxy", "--rate", std::to_string(rate)};
    spec.fds = {{3, a.master()}, {4, b.master()}};
    proxy.emplace(spec);
  }
  PtyPair a, b;
  std::vector<UniqueFd> holds;
  End sender, receiver;
  std::optional<ChildProcess> proxy;
};

std::unique_ptr<ChildProcess> lrzsz(std::vector<std::string> argv, const End& end,
                                    const TempDir& dir, const std::string& log) {
  ChildSpec spec;
  spec.argv = std::move(argv);
  spec.cwd = dir.path();
  if (end.master >= 0)
    spec.fds = {{0, end.master}, {1, end.master}};
  else
    spec.stdioTty = end.path;
  spec.stderrFile = dir / log;
  return std::make_unique<ChildProcess>(spec);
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
  explicit Engine(const End& end)
      : device(end.master >= 0 ? TtySerialDevice(end.master, "pty master")
                               : TtySerialDevice(end.path)) {
    device.open({19200, 'N', 8, 1, true, false}, queue);
  }
  LinuxClock clock;
  ReceiveQueue queue;
  TtySerialDevice device;
  XmodemDriver driver{clock, device, queue};
};

// Seconds from the receiver's start to the end of both sides; negative on a failure.
double transfer(Pair pair, const std::string& data, double rate) {
  TempDir dir;
  dir.write("data.bin", data);
  Line line(rate, pair);
  std::unique_ptr<ChildProcess> sx, rx;
  std::optional<Engine> engine;
  bool ok = true;
  SteadyClock::time_point start;
  if (pair == Pair::EngineToRx) {
    engine.emplace(line.sender);
    engine->driver.source = data;
    start = SteadyClock::now();
    rx = lrzsz({"rx", "-X", "-q", "out.bin"}, line.receiver, dir, "rx.log");
    ok = XmodemSender(engine->driver).run() == TransmitEnd::Complete;
  } else {
    sx = lrzsz({"sx", "-X", "data.bin"}, line.sender, dir, "sx.log");
    if (!waitForText(dir, "sx.log", "receive command now")) return -1;
    start = SteadyClock::now();
    if (pair == Pair::LrzszBoth) {
      rx = lrzsz({"rx", "-X", "-q", "out.bin"}, line.receiver, dir, "rx.log");
    } else {
      engine.emplace(line.receiver);
      ok = XmodemReceiver(engine->driver).run() == ReceiveEnd::Complete;
    }
  }
  for (auto* child : {sx.get(), rx.get()})
    if (child && child->wait(600s) != 0) ok = false;
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  std::string got =
      engine && pair == Pair::SxToEngine ? engine->driver.received() : dir.read("out.bin");
  if (got.substr(0, data.size()) != data) ok = false;
  return ok ? seconds : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Data-phase bytes per second, the median of `runs`; 0 when a run failed.
double dataRate(Pair pair, const std::string& data, double rate, int runs) {
  const std::string one = data.substr(0, 128);
  std::vector<double> rates;
  for (int i = 0; i < runs; ++i) {
    const double whole = transfer(pair, data, rate), single = transfer(pair, one, rate);
    if (whole < 0 || single < 0) return 0;
    rates.push_back(static_cast<double>(data.size() - one.size()) / (whole - single));
  }
  return median(rates);
}

}  // namespace
}  // namespace telvaro::test

int main(int argc, char** argv) {
  using namespace telvaro::test;
  const double mib = argc > 1 ? std::atof(argv[1]) : 1;
  const double pacedKib = argc > 2 ? std::atof(argv[2]) : 64;
  const double rate = argc > 3 ? std::atof(argv[3]) : 1920;
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  const std::string data = randomBytes(static_cast<std::size_t>(mib * 1048576));
  const std::string paced = randomBytes(static_cast<std::size_t>(pacedKib * 1024));

  struct Row {
    const char* name;
    Pair pair;
  };
  const Row rows[] = {{"lrzsz sx -> lrzsz rx", Pair::LrzszBoth},
                      {"lrzsz sx -> telvaro", Pair::SxToEngine},
                      {"telvaro -> lrzsz rx", Pair::EngineToRx}};
  std::printf("XMODEM checksum, random data, data phase, median of %d runs\n", runs);
  std::printf("%-22s %16s %8s %16s %11s\n", "", "one pty (B/s)", "vs lrzsz", "paced (B/s)",
              "efficiency");
  double base = 0;
  for (const Row& row : rows) {
    const double fast = dataRate(row.pair, data, 0, runs);
    if (row.pair == Pair::LrzszBoth) base = fast;
    const double slow = pacedKib > 0 ? dataRate(row.pair, paced, rate, runs) : 0;
    std::printf("%-22s %16.0f %8.2f %16.1f %11.3f\n", row.name, fast, base > 0 ? fast / base : 0,
                slow, slow / rate);
    std::fflush(stdout);
  }
  std::printf(
      "(%.2f MiB on one pty; %.0f KiB at %.0f B/s, ideal efficiency 128/132 = %.3f "
      "less the turnarounds; 0: a run failed)\n",
      mib, pacedKib, rate, 128.0 / 132);
  return 0;
}

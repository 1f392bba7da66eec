// The engines of every variant against lrzsz's own pair for it ("=X" sx -X and rx -X, "=C"
// sx and rx -c, "=K" sx -k and rx -c, "=Y" sb -k and rb) through a proxy that damages the
// line, one seed a run: bits flipped, bytes lost, added and doubled, the line stalled,
// lrzsz's last ACK lost (every third seed), a block carried twice (every third seed from
// 2). Over every seed: the received file is a prefix of the sent data, byte for byte; no
// record is written twice; every run ends within a bound; a run without faults completes.
//
// The engine's waits run eight times faster here while lrzsz runs (a chunk wait of 100 ms,
// the 10-second timer in 1.25 s, still longer than lrzsz's own waits of 1 s), and far faster
// once lrzsz has ended, so that the engine's wait for a peer that gave up takes no time.
// Its bound is counted in its own seconds. XMODEM_FAULT_SEEDS=N runs seeds 1 to N of each.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "platform/linux_clock.h"
#include "platform/tty/tty_serial.h"
#include "protocols/xmodem.h"
#include "protocols/xmodem_family.h"
#include "support/child_process.h"
#include "support/family_driver.h"
#include "support/lrzsz.h"
#include "support/pty.h"
#include "support/xmodem_driver.h"

namespace telvaro::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t fileSize = 4000;
// While lrzsz runs, the engine's 10-second timer must stay longer than lrzsz's 1 s waits.
constexpr double runningSpeed = 8;
// The engine's own limits end a run within a few hundred of its seconds.
constexpr double engineBound = 600;
constexpr auto realBound = 60s;

// The engine on lrzsz's line, through the proxy's faults.
std::vector<std::string> faultOptions(int seed, double faultRate, const std::string& log) {
  std::vector<std::string> options = {
      "--seed", std::to_string(seed), "--fault-rate", std::to_string(faultRate), "--log", log};
  if (seed % 3 == 0 && faultRate > 0) options.push_back("--drop-final-ack");
  if (seed % 3 == 2 && faultRate > 0) options.insert(options.end(), {"--double-block", "3"});
  return options;
}

struct ProxiedLine {
  ProxiedLine(int seed, double faultRate)
      : start(SteadyClock::now()),
        peer(faultOptions(seed, faultRate, (log.path() / "faults.log").string())) {
    device.open({19200, 'N', 8, 1, true, false}, queue);
    driver.chunkWait = xmodem::chunkWaitTicks / runningSpeed;
    driver.timeOfDay = [this] { return static_cast<long>(engineSeconds()) % 86400; };
    driver.cancelKey = [this] {
      if (onceWaiting) std::exchange(onceWaiting, nullptr)();
      return SteadyClock::now() - start > realBound;
    };
  }
  std::string faults() const { return log.read("faults.log"); }
  // The proxy added a byte on the way from the engine to lrzsz.
  bool bytesAddedToBlocks() const {
    std::istringstream lines(faults());
    for (std::string l; std::getline(lines, l);)
      if (l.starts_with("near->far") && (l.find("added") != l.npos || l.find("doubled") != l.npos))
        return true;
    return false;
  }

  // Time as the engine sees it, and its chunk wait to match.
  double engineSeconds() {
    const auto now = SteadyClock::now();
    const double speed = peer.running() ? runningSpeed : 200;
    seconds += std::chrono::duration<double>(now - last).count() * speed;
    last = now;
    driver.chunkWait = xmodem::chunkWaitTicks / speed;
    return seconds;
  }

  // Run at the engine's first look at the keys: a sender then waits for its start signal,
  // past its purge of the line, which would drop a NAK that came before (and rx's first
  // wait, 13 s, is longer than the sender's whole wait here).
  std::function<void()> onceWaiting;
  SteadyClock::time_point start, last = start;
  double seconds = 0;
  TempDir log;
  LrzszPeer peer;
  LinuxClock clock;
  ReceiveQueue queue;
  TtySerialDevice device{peer.linePath()};
  XmodemDriver driver{clock, device, queue};  // the checksum engines
  FamilyDriver family{driver, queue};         // the family's, on the same line
};

int seedCount() {
  const char* n = std::getenv("XMODEM_FAULT_SEEDS");
  return n && std::atoi(n) > 0 ? std::atoi(n) : 6;
}

// The engines of a variant: the family's, or the checksum engines of "=X".
ReceiveEnd receive(const LrzszPair& pair, FamilyDriver& driver) {
  if (!pair.family) return XmodemReceiver(driver.x).run();
  return FamilyReceiver(driver, *pair.family).run();
}

// A YMODEM sender's batch is `data` as data.bin.
TransmitEnd transmit(const LrzszPair& pair, FamilyDriver& driver, const std::string& data) {
  driver.x.source = data;
  if (!pair.family) return XmodemSender(driver.x).run();
  driver.outgoing = {{BatchFile{"data.bin", std::int64_t(data.size()), 0}, data}};
  return FamilySender(driver, *pair.family).run();
}

class XmodemFaults : public ::testing::TestWithParam<std::tuple<char, int>> {
 protected:
  const LrzszPair& pair() const { return lrzszPair(std::get<0>(GetParam())); }
  int seed() const { return std::get<1>(GetParam()); }
  // Seed 1 runs a clean line.
  double faultRate() const { return seed() == 1 ? 0 : 0.06; }
  // What this program's sender fills the last block with.
  char fill() const { return pair().family ? '\x1A' : '\0'; }
};

TEST_P(XmodemFaults, ReceivingFromLrzsz) {
  const std::string data = randomBytes(fileSize, seed());
  const std::string blocks = pair().received(data, '\x1A');
  ProxiedLine line(seed(), faultRate());
  line.peer.send(pair(), "data.bin", data, {"-t", "10"});
  const ReceiveEnd end = receive(pair(), line.family);
  EXPECT_LT(line.engineSeconds(), engineBound);
  line.peer.wait(2s);  // sx may go on waiting for an answer that does not come
  SCOPED_TRACE(line.faults() + line.driver.screen());

  const auto& writes = line.driver.recordWrites;
  for (std::size_t i = 0; i < writes.size(); ++i) ASSERT_EQ(writes[i], std::int64_t(i + 1));
  const std::string got = line.driver.received();
  EXPECT_TRUE(got == blocks.substr(0, got.size())) << "not a prefix of the sent blocks";
  // A complete receive can still be short: a doubled or late ACK makes sx believe a block
  // went through, and XMODEM has no length to tell. Only a clean line promises the whole.
  if (faultRate() == 0) {
    EXPECT_EQ(end, ReceiveEnd::Complete);
    EXPECT_EQ(got, blocks);
  }
}

TEST_P(XmodemFaults, SendingToLrzsz) {
  const std::string data = randomBytes(fileSize, seed() + 1000);
  const std::string blocks = pair().received(data, fill());
  ProxiedLine line(seed(), faultRate());
  line.onceWaiting = [&] { line.peer.receive(pair(), "data.bin", {"-t", "10"}); };
  const TransmitEnd end = transmit(pair(), line.family, data);
  EXPECT_LT(line.engineSeconds(), engineBound);
  // A complete transmission leaves rx only its end to do; otherwise it may wait on.
  const int rx = line.peer.wait(end == TransmitEnd::Complete ? 10s : 2s);
  SCOPED_TRACE(line.faults() + line.driver.screen() + line.peer.log());

  // rx keeps what it took, each block once, or nothing when it gave up. It reads a block as
  // the next 132 bytes, so one with an added byte passes when the sum matches by chance:
  // where the line added bytes to checksum blocks, only the length can be held to.
  const std::string got = line.peer.exists("data.bin") ? line.peer.file("data.bin") : "";
  EXPECT_LE(got.size(), blocks.size());
  if (!pair().batch()) {
    EXPECT_EQ(got.size() % 128, 0u);
  }
  if (pair().family || !line.bytesAddedToBlocks()) {
    EXPECT_TRUE(got == blocks.substr(0, got.size())) << "not a prefix of the sent blocks";
  }
  if (faultRate() == 0) {
    EXPECT_EQ(end, TransmitEnd::Complete);
    EXPECT_EQ(rx, 0);
    EXPECT_EQ(got, blocks);
  }
}

// YMODEM-G from sb (which streams when asked with 'G'): a stream cannot ask for a block
// again, so a fault ends the run, at once and with a cancel; what was written is still a
// prefix of the file, each record once, and a clean line brings the file whole.
class XmodemStreamFaults : public ::testing::TestWithParam<int> {};

TEST_P(XmodemStreamFaults, ReceivingAStreamFromSb) {
  const int seed = GetParam();
  const double faultRate = seed == 1 ? 0 : 0.06;
  const std::string data = randomBytes(fileSize, seed + 2000);
  ProxiedLine line(seed, faultRate);
  line.peer.sendBatch("data.bin", data, {"-k"});
  const ReceiveEnd end = FamilyReceiver(line.family, XmodemVariant::YmodemG).run();
  EXPECT_LT(line.engineSeconds(), engineBound);
  line.peer.wait(2s);
  SCOPED_TRACE(line.faults() + line.driver.screen());

  const auto& writes = line.driver.recordWrites;
  for (std::size_t i = 0; i < writes.size(); ++i) ASSERT_EQ(writes[i], std::int64_t(i + 1));
  const std::string got = line.driver.received();
  EXPECT_TRUE(got == data.substr(0, got.size())) << "not a prefix of the file";
  if (faultRate == 0) {
    EXPECT_EQ(end, ReceiveEnd::Complete);
    EXPECT_EQ(got, data);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, XmodemStreamFaults, ::testing::Range(1, seedCount() + 1));

INSTANTIATE_TEST_SUITE_P(Seeds, XmodemFaults,
                         ::testing::Combine(::testing::Values('X', 'C', 'K', 'Y'),
                                            ::testing::Range(1, seedCount() + 1)),
                         [](const auto& info) {
                           return std::string(1, std::get<0>(info.param)) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace telvaro::test

// The ZMODEM engines against sz and rz through a proxy that damages the line, one seed a
// run: bits flipped, bytes lost, added and doubled, the line stalled. Over every seed: the
// run ends within a bound; what the receiver wrote is a prefix of the file, byte for
// byte, and the whole file when it says complete (ZMODEM's CRC-32 and its ZEOF position
// leave no room for less); a receive cut short resumes on a clean line and ends byte-exact;
// seed 1, a clean line, completes. Then a stall of a set length one way (one of 20 s, the
// rest short), and a line cut mid-file each way, with the resume on a new line.
//
// The engine's waits run eight times faster here (its 10-second timer in 1.25 s).
// ZMODEM_FAULT_SEEDS=N runs seeds 1 to N.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/linux_clock.h"
#include "platform/tty/tty_serial.h"
#include "protocols/zmodem.h"
#include "support/lrzsz.h"
#include "support/scenario.h"
#include "support/zmodem_driver.h"

namespace telvaro::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t fileSize = 60000;
constexpr double speed = 8;
constexpr auto realBound = 60s;

std::vector<std::string> randomFaults(int seed, double faultRate) {
  if (faultRate == 0) return {};
  return {"--seed", std::to_string(seed), "--fault-rate", std::to_string(faultRate)};
}

const std::vector<std::string> noFaults;

// `proxyOptions` are line_proxy's; the engine's waits run `speed` times faster.
struct FaultyLine {
  FaultyLine(int seed, double faultRate) : FaultyLine(randomFaults(seed, faultRate)) {}
  explicit FaultyLine(std::vector<std::string> proxyOptions, double speed = 8)
      : start(SteadyClock::now()), peer(withLog(std::move(proxyOptions))) {
    device.open({115200, 'N', 8, 1, true, false}, queue);
    driver.x.chunkWait = xmodem::chunkWaitTicks / speed;
    driver.x.timeOfDay = [this, speed] {
      const double s = std::chrono::duration<double>(SteadyClock::now() - start).count() * speed;
      return static_cast<long>(s) % 86400;
    };
    driver.x.cancelKey = [this] { return SteadyClock::now() - start > realBound; };
  }
  std::vector<std::string> withLog(std::vector<std::string> options) const {
    if (options.empty()) return options;
    options.insert(options.end(), {"--log", (log.path() / "faults.log").string()});
    return options;
  }
  std::string faults() const {
    return std::filesystem::exists(log.path() / "faults.log") ? log.read("faults.log") : "";
  }
  double elapsed() const {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
  }
  SteadyClock::time_point start;
  TempDir log;
  LrzszPeer peer;
  LinuxClock clock;
  ReceiveQueue queue;
  TtySerialDevice device{peer.linePath()};
  ZmodemDriver driver{clock, device, queue};
};

int seedCount() {
  const char* n = std::getenv("ZMODEM_FAULT_SEEDS");
  return n && std::atoi(n) > 0 ? std::atoi(n) : 6;
}

class ZmodemFaults : public ::testing::TestWithParam<int> {
 protected:
  int seed() const { return GetParam(); }
  // Seed 1 runs a clean line.
  double faultRate() const { return seed() == 1 ? 0 : 0.05; }
};

TEST_P(ZmodemFaults, ReceivingFromSzAndResuming) {
  const std::string data = randomBytes(fileSize, seed());
  std::string kept;
  {
    FaultyLine line(seed(), faultRate());
    line.peer.write("data.bin", data);
    line.peer.run({"sz", "data.bin"});
    ZmodemReceiver receiver(line.driver);
    const ReceiveEnd end = receiver.run();
    EXPECT_LT(line.elapsed(), 60.0);
    line.peer.wait(2s);
    SCOPED_TRACE(line.faults() + line.driver.x.screen());
    ASSERT_LE(line.driver.received.size(), 1u);
    const std::string got = line.driver.received.empty() ? "" : line.driver.received[0].data;
    EXPECT_TRUE(got == data.substr(0, got.size())) << "not a prefix of the file";
    if (end == ReceiveEnd::Complete) {
      EXPECT_TRUE(got == data);
      return;
    }
    kept = got;
  }
  // What the run kept goes on at its end on a clean line.
  FaultyLine line(seed(), 0);
  line.driver.partial["data.bin"] = kept;
  line.peer.write("data.bin", data);
  line.peer.run({"sz", "data.bin"});
  ZmodemReceiver receiver(line.driver);
  EXPECT_EQ(receiver.run(), ReceiveEnd::Complete) << line.driver.x.screen();
  ASSERT_EQ(line.driver.received.size(), 1u);
  EXPECT_EQ(line.driver.received[0].resumedAt, static_cast<std::int64_t>(kept.size()));
  EXPECT_TRUE(line.driver.received[0].data == data);
}

TEST_P(ZmodemFaults, SendingToRz) {
  const std::string data = randomBytes(fileSize, seed() + 1000);
  FaultyLine line(seed(), faultRate());
  line.driver.outgoing.push_back({{"data.bin", -1, 0}, data});
  line.peer.run({"rz"});
  ZmodemSender sender(line.driver);
  const TransmitEnd end = sender.run();
  EXPECT_LT(line.elapsed(), 60.0);
  const int rz = line.peer.wait(faultRate() == 0 ? 10s : 2s);
  SCOPED_TRACE(line.faults() + line.driver.x.screen() + line.peer.log());
  const std::string got = line.peer.exists("data.bin") ? line.peer.file("data.bin") : "";
  EXPECT_TRUE(got == data.substr(0, got.size())) << "not a prefix of the file";
  if (end == TransmitEnd::Complete) {
    EXPECT_TRUE(got == data);
  }
  // Under faults rz may still wait: a damaged "OO" after its ZFIN holds it 10 s a try.
  if (faultRate() == 0) {
    EXPECT_EQ(end, TransmitEnd::Complete);
    EXPECT_EQ(rz, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ZmodemFaults, ::testing::Range(1, seedCount() + 1));

// The line stops mid-file for a while, one way, and then carries on: both ends' timers
// must outlast it, and the file arrives whole. "far" is lrzsz's way to the engine; a
// receive from sz streams (its "near" way carries the headers alone, the second of them
// the ZRPOS that starts the data), a send to rz has rz's ZACKs come back every 16 KiB.
// The engine's clock runs at the real speed: lrzsz's timers do too, and it is their
// wait beside the engine's that a stall tries. One stall is long (20 s, twice the
// header wait of either end); the rest are short, so the suite stays fast.
struct Stall {
  const char* name;
  bool send;  // the engine sends to rz, else receives from sz
  const char* way;
  long offset;
  int seconds;
};

class ZmodemStalls : public ::testing::TestWithParam<Stall> {};

TEST_P(ZmodemStalls, TheFileArrivesWholeInBoundedTime) {
  const Stall& s = GetParam();
  const std::string data = randomBytes(200000, 7);
  FaultyLine line({"--stall", std::string(s.way) + ":" + std::to_string(s.offset) + ":" +
                                  std::to_string(s.seconds)},
                  1);
  std::string got;
  if (s.send) {
    line.driver.outgoing.push_back({{"data.bin", -1, 0}, data});
    line.peer.run({"rz"});
    EXPECT_EQ(ZmodemSender(line.driver).run(), TransmitEnd::Complete) << line.driver.x.screen();
    EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log() << line.driver.x.screen() << line.faults();
    got = line.peer.exists("data.bin") ? line.peer.file("data.bin") : "";
  } else {
    line.peer.write("data.bin", data);
    line.peer.run({"sz", "data.bin"});
    EXPECT_EQ(ZmodemReceiver(line.driver).run(), ReceiveEnd::Complete) << line.driver.x.screen();
    EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
    if (!line.driver.received.empty()) got = line.driver.received[0].data;
  }
  SCOPED_TRACE(line.faults() + line.driver.x.screen() + line.peer.log());
  EXPECT_NE(line.faults().find("line stopped"), std::string::npos);
  EXPECT_LT(line.elapsed(), s.seconds + 30.0);
  EXPECT_TRUE(got == data) << got.size() << " of " << data.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Ways, ZmodemStalls,
                         ::testing::Values(Stall{"SzMidFileFor20s", false, "far", 100000, 20},
                                           Stall{"ZrposFor2s", false, "near", 30, 2},
                                           Stall{"ToRzMidFileFor2s", true, "near", 100000, 2},
                                           Stall{"ToRzMidFileFor20s", true, "near", 100000, 20},
                                           Stall{"RzAcksFor2s", true, "far", 40, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The line cut mid-file, quiet from then on: the engine gives up within its own bound,
// what it kept is a prefix of the file, set aside (abandoned, not completed), and a run
// on a new line resumes there and ends byte-exact. The engine's waits run sixteen times
// faster (its ten header waits in about six seconds).
TEST(ZmodemCutLine, AReceiveEndsInBoundedTimeAndResumesByteExact) {
  const std::string data = randomBytes(200000, 8);
  std::string kept;
  {
    FaultyLine line({"--cut", "far:120000"}, 16);
    line.peer.write("data.bin", data);
    line.peer.run({"sz", "data.bin"});
    EXPECT_NE(ZmodemReceiver(line.driver).run(), ReceiveEnd::Complete);
    EXPECT_LT(line.elapsed(), 30.0);
    SCOPED_TRACE(line.faults() + line.driver.x.screen());
    ASSERT_EQ(line.driver.received.size(), 1u);
    EXPECT_FALSE(line.driver.received[0].complete);
    ASSERT_EQ(line.driver.partial.count("data.bin"), 1u) << "the part was not set aside";
    kept = line.driver.partial["data.bin"];
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LE(kept.size(), 120000u);
    EXPECT_TRUE(kept == data.substr(0, kept.size())) << "not a prefix of the file";
    line.peer.terminate();
  }
  FaultyLine line(noFaults, 8);
  line.driver.partial["data.bin"] = kept;
  line.peer.write("data.bin", data);
  line.peer.run({"sz", "data.bin"});
  EXPECT_EQ(ZmodemReceiver(line.driver).run(), ReceiveEnd::Complete) << line.driver.x.screen();
  EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
  ASSERT_EQ(line.driver.received.size(), 1u);
  EXPECT_EQ(line.driver.received[0].resumedAt, static_cast<std::int64_t>(kept.size()));
  EXPECT_TRUE(line.driver.received[0].data == data);
}

// The same for a send: the engine ends within its bound; `rz -r` on a new line takes up
// the file rz kept, the engine goes on where rz's ZRPOS says, and the file is whole.
TEST(ZmodemCutLine, ASendEndsInBoundedTimeAndRzResumesByteExact) {
  const std::string data = randomBytes(200000, 9);
  std::string kept;
  {
    FaultyLine line({"--cut", "near:120000"}, 16);
    line.driver.outgoing.push_back({{"data.bin", -1, 0}, data});
    line.peer.run({"rz"});
    EXPECT_NE(ZmodemSender(line.driver).run(), TransmitEnd::Complete);
    EXPECT_LT(line.elapsed(), 30.0);
    line.peer.terminate();
    line.peer.wait(5s);
    kept = line.peer.exists("data.bin") ? line.peer.file("data.bin") : "";
    SCOPED_TRACE(line.faults() + line.driver.x.screen() + line.peer.log());
    EXPECT_LE(kept.size(), 120000u);
    EXPECT_TRUE(kept == data.substr(0, kept.size())) << "not a prefix of the file";
  }
  FaultyLine line(noFaults, 8);
  line.peer.write("data.bin", kept);
  line.driver.outgoing.push_back({{"data.bin", -1, 0}, data});
  line.peer.run({"rz", "-r"});
  EXPECT_EQ(ZmodemSender(line.driver).run(), TransmitEnd::Complete) << line.driver.x.screen();
  EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
  if (!kept.empty()) {
    EXPECT_NE(line.driver.x.screen().find("***Receiver resumes at byte"), std::string::npos)
        << line.driver.x.screen();
  }
  EXPECT_TRUE(line.peer.file("data.bin") == data);
}

}  // namespace
}  // namespace telvaro::test

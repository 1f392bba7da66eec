// The ZMODEM engines against sz and rz through a proxy that damages the line, one seed a
// run: bits flipped, bytes lost, added and doubled, the line stalled. Over every seed: the
// run ends within a bound; what the receiver wrote is a prefix of the file, byte for
// byte, and the whole file when it says complete (ZMODEM's CRC-32 and its ZEOF position
// leave no room for less); a receive cut short resumes on a clean line and ends byte-exact;
// seed 1, a clean line, completes.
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

struct FaultyLine {
  FaultyLine(int seed, double faultRate)
      : start(SteadyClock::now()),
        peer(faultRate > 0 ? std::vector<std::string>{"--seed", std::to_string(seed),
                                                      "--fault-rate", std::to_string(faultRate),
                                                      "--log", (log.path() / "faults.log").string()}
                           : std::vector<std::string>{}) {
    device.open({115200, 'N', 8, 1, true, false}, queue);
    driver.x.chunkWait = xmodem::chunkWaitTicks / speed;
    driver.x.timeOfDay = [this] {
      const double s = std::chrono::duration<double>(SteadyClock::now() - start).count() * speed;
      return static_cast<long>(s) % 86400;
    };
    driver.x.cancelKey = [this] { return SteadyClock::now() - start > realBound; };
  }
  std::string faults() const {
    return std::filesystem::exists(log.path() / "faults.log") ? log.read("faults.log") : "";
  }
  double elapsed() const { return std::chrono::duration<double>(SteadyClock::now() - start).count(); }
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

}  // namespace
}  // namespace telvaro::test

// The ZMODEM engines against zmodem.js (the npm package browser terminals use) under Node,
// on the far side of a pty, both ways. zmodem.js plays a terminal's part: it answers our
// sender's ZRQINIT and our receiver's ZRINIT. Skipped where Node or the package (npm ci
// in tools/zmodemjs, which scripts/test runs) is missing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux_clock.h"
#include "platform/tty/tty_serial.h"
#include "protocols/zmodem.h"
#include "support/lrzsz.h"
#include "support/zmodem_driver.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

const fs::path peerScript = fs::path(TELVARO_SOURCE_DIR) / "tools/zmodemjs/peer.js";

// Node is looked for at the same fixed path the tests start it from, so one installed elsewhere on
// PATH counts as missing and the tests skip.
bool zmodemJsThere() {
  return fs::exists("/usr/bin/node") &&
         fs::exists(fs::path(TELVARO_SOURCE_DIR) / "tools/zmodemjs/node_modules/zmodem.js");
}

// Members are built in the order declared: the peer comes first because the device takes its line
// path, and the driver last of the parts because it takes the clock, device and queue. The port is
// open once the constructor returns, before a test starts the far end.
struct JsLine {
  JsLine() : deadline(SteadyClock::now() + 60s) {
    device.open({115200, 'N', 8, 1, true, false}, queue);
    // A run still going after 60 s sees the cancel key pressed, so a stuck transfer ends as a
    // failed expectation. The lambda holds this object's address, so a JsLine must stay where it
    // was built.
    driver.x.cancelKey = [this] { return SteadyClock::now() > deadline; };
  }
  LrzszPeer peer;
  LinuxClock clock;
  ReceiveQueue queue;
  TtySerialDevice device{peer.linePath()};
  ZmodemDriver driver{clock, device, queue};
  SteadyClock::time_point deadline;
};

// Random bytes, then each of the 256 values three times in a row, so every value occurs whatever
// the seed, also next to itself. The result is 768 bytes longer than size: 100000 gives 100768.
std::string everyByte(std::size_t size, unsigned seed) {
  std::string data = randomBytes(size, seed);
  for (int b = 0; b < 256; ++b) data += std::string(3, static_cast<char>(b));
  return data;
}

TEST(ZmodemWithZmodemJs, ReceivesWhatItSends) {
  if (!zmodemJsThere()) GTEST_SKIP() << "zmodem.js is not installed (npm ci in tools/zmodemjs)";
  JsLine line;
  const std::string one = everyByte(100000, 71), two = randomBytes(1, 72), empty;
  line.peer.write("one.bin", one);
  line.peer.write("Two File.txt", two);
  line.peer.write("empty", empty);
  line.peer.run({"/usr/bin/node", peerScript.string(), "send", "one.bin", "Two File.txt", "empty"});
  ZmodemReceiver receiver(line.driver);
  EXPECT_EQ(receiver.run(), ReceiveEnd::Complete) << line.driver.x.screen();
  EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
  // Stops here on a wrong count, as the lines below index the three entries.
  ASSERT_EQ(line.driver.received.size(), 3u) << line.driver.x.screen();
  EXPECT_EQ(line.driver.received[0].header.name, "one.bin");
  EXPECT_TRUE(line.driver.received[0].data == one);
  EXPECT_EQ(line.driver.received[1].header.name, "Two File.txt");
  EXPECT_EQ(line.driver.received[1].data, two);
  // A file of no bytes must still arrive as an entry of its own.
  EXPECT_EQ(line.driver.received[2].data, "");
  for (const auto& file : line.driver.received) EXPECT_TRUE(file.complete);
}

TEST(ZmodemWithZmodemJs, SendsWhatItReceives) {
  if (!zmodemJsThere()) GTEST_SKIP() << "zmodem.js is not installed (npm ci in tools/zmodemjs)";
  JsLine line;
  // 1025 bytes is one more than 1024, so the second file ends just past a power of two.
  const std::string one = everyByte(200000, 73), two = randomBytes(1025, 74);
  line.driver.outgoing.push_back({{"one.bin", -1, 1700000000}, one});
  line.driver.outgoing.push_back({{"two.bin", -1, 1700000000}, two});
  line.peer.run({"/usr/bin/node", peerScript.string(), "receive", "."});
  ZmodemSender sender(line.driver);
  EXPECT_EQ(sender.run(), TransmitEnd::Complete) << line.driver.x.screen();
  EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print some 200 KB of binary data.
  EXPECT_TRUE(line.peer.file("one.bin") == one);
  EXPECT_TRUE(line.peer.file("two.bin") == two);
}

}  // namespace
}  // namespace telvaro::test

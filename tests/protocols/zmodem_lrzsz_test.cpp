// The ZMODEM engines against lrzsz's sz and rz on real time: the engine on a pty slave
// through the termios adapter, as the program opens a serial port, lrzsz at the far end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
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

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// A watchdog presses the cancel key once a run outlives its bound, so every run ends.
struct ZLine {
  explicit ZLine(std::chrono::seconds bound = 60s, std::vector<std::string> proxy = {})
      : peer(std::move(proxy)), deadline(SteadyClock::now() + bound) {
    device.open({115200, 'N', 8, 1, true, false}, queue);
    driver.x.cancelKey = [this] { return SteadyClock::now() > deadline; };
  }
  LrzszPeer peer;
  LinuxClock clock;
  ReceiveQueue queue;
  TtySerialDevice device{peer.linePath()};
  ZmodemDriver driver{clock, device, queue};
  SteadyClock::time_point deadline;
};

std::string everyByteValue() {
  std::string data;
  for (int round = 0; round < 4; ++round)
    for (int b = 0; b < 256; ++b) data.push_back(static_cast<char>(round % 2 ? 255 - b : b));
  return data;
}

struct Size {
  const char* name;
  std::size_t bytes;
};
class ZmodemSizes : public ::testing::TestWithParam<Size> {};

TEST_P(ZmodemSizes, ReceivesFromSz) {
  const std::string data = randomBytes(GetParam().bytes, 7);
  ZLine line;
  ASSERT_TRUE(line.peer.ok());
  line.peer.write("Data File.BIN", data);
  line.peer.run({"sz", "Data File.BIN"});
  ZmodemReceiver receiver(line.driver);
  EXPECT_EQ(receiver.run(), ReceiveEnd::Complete) << line.driver.x.screen();
  EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
  ASSERT_EQ(line.driver.received.size(), 1u);
  EXPECT_EQ(line.driver.received[0].header.name, "Data File.BIN");
  EXPECT_EQ(line.driver.received[0].header.size, static_cast<std::int64_t>(data.size()));
  EXPECT_GT(line.driver.received[0].header.mtime, 0);
  EXPECT_TRUE(line.driver.received[0].complete);
  EXPECT_TRUE(line.driver.received[0].data == data);
}

TEST_P(ZmodemSizes, SendsToRz) {
  const std::string data = randomBytes(GetParam().bytes, 8);
  ZLine line;
  ASSERT_TRUE(line.peer.ok());
  line.driver.outgoing.push_back({{"Upper Case.TXT", -1, 1700000000}, data});
  line.peer.run({"rz"});
  ZmodemSender sender(line.driver);
  EXPECT_EQ(sender.run(), TransmitEnd::Complete) << line.driver.x.screen();
  EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
  ASSERT_TRUE(line.peer.exists("Upper Case.TXT")) << line.peer.log();
  EXPECT_TRUE(line.peer.file("Upper Case.TXT") == data);
}

INSTANTIATE_TEST_SUITE_P(Lrzsz, ZmodemSizes,
                         ::testing::Values(Size{"empty", 0}, Size{"one", 1}, Size{"b1023", 1023},
                                           Size{"b1024", 1024}, Size{"b1025", 1025},
                                           Size{"mebibyte", 1 << 20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZmodemLrzsz, EveryByteValueBothWaysWithEscapeAll) {
  const std::string data = everyByteValue();
  {
    ZLine line;
    line.peer.write("bytes", data);
    line.peer.run({"sz", "-e", "bytes"});
    ZmodemReceiver receiver(line.driver);
    EXPECT_EQ(receiver.run(), ReceiveEnd::Complete) << line.driver.x.screen();
    EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
    ASSERT_EQ(line.driver.received.size(), 1u);
    EXPECT_TRUE(line.driver.received[0].data == data);
  }
  {
    ZLine line;
    line.driver.outgoing.push_back({{"bytes", -1, 0}, data});
    line.peer.run({"rz", "-e"});
    ZmodemSender sender(line.driver);
    EXPECT_EQ(sender.run(), TransmitEnd::Complete) << line.driver.x.screen();
    EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
    EXPECT_TRUE(line.peer.file("bytes") == data);
  }
}

TEST(ZmodemLrzsz, BatchOfFiftyBothWays) {
  std::vector<std::string> names;
  for (int i = 0; i < 50; ++i) names.push_back("f" + std::to_string(i) + ".txt");
  {
    ZLine line;
    std::vector<std::string> argv = {"sz"};
    for (int i = 0; i < 50; ++i) {
      line.peer.write(names[i], randomBytes(static_cast<std::size_t>(i * 37), i));
      argv.push_back(names[i]);
    }
    line.peer.run(argv);
    ZmodemReceiver receiver(line.driver);
    EXPECT_EQ(receiver.run(), ReceiveEnd::Complete) << line.driver.x.screen();
    EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
    ASSERT_EQ(line.driver.received.size(), 50u);
    for (int i = 0; i < 50; ++i) {
      EXPECT_EQ(line.driver.received[i].header.name, names[i]);
      EXPECT_TRUE(line.driver.received[i].data == randomBytes(static_cast<std::size_t>(i * 37), i));
    }
  }
  {
    ZLine line;
    for (int i = 0; i < 50; ++i)
      line.driver.outgoing.push_back({{names[i], -1, 0}, randomBytes(static_cast<std::size_t>(i * 41), i)});
    line.peer.run({"rz"});
    ZmodemSender sender(line.driver);
    EXPECT_EQ(sender.run(), TransmitEnd::Complete) << line.driver.x.screen();
    EXPECT_EQ(sender.filesSent(), 50);
    EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
    for (int i = 0; i < 50; ++i)
      EXPECT_TRUE(line.peer.file(names[i]) == randomBytes(static_cast<std::size_t>(i * 41), i)) << i;
  }
}

// sz -r offers crash recovery: a partial file kept from an earlier run goes on at its end.
TEST(ZmodemLrzsz, ResumesAPartialFileFromSzR) {
  const std::string data = randomBytes(100000, 3);
  ZLine line;
  line.driver.partial["big.bin"] = data.substr(0, 40000);
  line.peer.write("big.bin", data);
  line.peer.run({"sz", "-r", "big.bin"});
  ZmodemReceiver receiver(line.driver);
  EXPECT_EQ(receiver.run(), ReceiveEnd::Complete) << line.driver.x.screen();
  EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
  ASSERT_EQ(line.driver.received.size(), 1u);
  EXPECT_EQ(line.driver.received[0].resumedAt, 40000);
  EXPECT_TRUE(line.driver.received[0].data == data);
}

// rz -r asks for the rest of a file it holds part of: the sender starts at its ZRPOS.
TEST(ZmodemLrzsz, SendsTheRestThatRzRAsksFor) {
  const std::string data = randomBytes(70000, 4);
  ZLine line;
  line.peer.write("part.bin", data.substr(0, 30000));
  line.driver.outgoing.push_back({{"part.bin", -1, 0}, data});
  line.peer.run({"rz", "-r"});
  ZmodemSender sender(line.driver);
  EXPECT_EQ(sender.run(), TransmitEnd::Complete) << line.driver.x.screen();
  EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
  EXPECT_TRUE(line.peer.file("part.bin") == data);
  EXPECT_NE(line.driver.x.screen().find("resumes at byte 29696"), std::string::npos)
      << line.driver.x.screen();
}

// A tty with XON/XOFF flow control on (IXON, IXOFF, as a port set for software flow
// control): the kernel takes every bare XON and XOFF that arrives for itself, and an
// XOFF stops what goes out. Data made of little else, both ways, arrives whole: each end
// sends them escaped, so the flow control sees none of the file. The probe first shows
// the tty does take them.
TEST(ZmodemLrzsz, DataFullOfXonXoffOverATtyWithSoftwareFlowControl) {
  std::string data = randomBytes(100000, 12);
  const char flow[] = {'\x11', '\x13', '\x91', '\x93'};
  for (std::size_t i = 0; i < data.size(); i += 2) data[i] = flow[(i / 2 + i / 7) % 4];
  for (const bool send : {false, true}) {
    SCOPED_TRACE(send ? "to rz" : "from sz");
    ZLine line;
    ASSERT_TRUE(line.peer.ok());
    const int tty = ::open(line.peer.linePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(tty, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(tty, &t), 0);
    t.c_iflag |= IXON | IXOFF;
    ASSERT_EQ(::tcsetattr(tty, TCSANOW, &t), 0);
    ::close(tty);

    line.peer.run({"printf", "a\\023b\\021c"});
    std::string probe;
    for (int i = 0; i < 50 && probe.size() < 3; ++i) probe += line.driver.readChunk();
    line.peer.wait(5s);
    ASSERT_EQ(probe, "abc") << "the tty does no flow control";

    if (send) {
      line.driver.outgoing.push_back({{"flow.bin", -1, 0}, data});
      line.peer.run({"rz"});
      EXPECT_EQ(ZmodemSender(line.driver).run(), TransmitEnd::Complete) << line.driver.x.screen();
      EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
      EXPECT_TRUE(line.peer.exists("flow.bin") && line.peer.file("flow.bin") == data);
    } else {
      line.peer.write("flow.bin", data);
      line.peer.run({"sz", "flow.bin"});
      EXPECT_EQ(ZmodemReceiver(line.driver).run(), ReceiveEnd::Complete) << line.driver.x.screen();
      EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
      ASSERT_EQ(line.driver.received.size(), 1u);
      EXPECT_TRUE(line.driver.received[0].data == data);
    }
  }
}

}  // namespace
}  // namespace telvaro::test

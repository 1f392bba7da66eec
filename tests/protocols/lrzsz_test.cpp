// The engines against lrzsz over a real pty, on real time: the engine on the slave through
// the termios adapter, as the program opens a serial port, lrzsz on the master.
#include "support/lrzsz.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/linux_clock.h"
#include "platform/tty_serial.h"
#include "support/file_size_limit.h"
#include "support/xmodem_driver.h"
#include "xmodem/xmodem.h"

namespace telvaro::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The engine's end of the line. A watchdog presses the cancel key if a transfer outlives
// its bound, so every run ends.
struct DirectLine {
  explicit DirectLine(std::chrono::seconds bound = 30s) : deadline(SteadyClock::now() + bound) {
    device.open({19200, 'N', 8, 1, true, false}, queue);
    driver.cancelKey = [this] { return (onCheck && onCheck()) || SteadyClock::now() > deadline; };
  }
  LrzszPeer peer{LrzszPeer::OnMaster};
  LinuxClock clock;
  ReceiveQueue queue;
  TtySerialDevice device{peer.slavePath()};
  XmodemDriver driver{clock, device, queue};
  SteadyClock::time_point deadline;
  std::function<bool()> onCheck;  // the test's own key, asked first
};

class XmodemWithLrzsz : public ::testing::TestWithParam<std::size_t> {};

TEST_P(XmodemWithLrzsz, ReceivesFromSx) {
  const std::string data = randomBytes(GetParam(), 1);
  DirectLine line;
  ASSERT_TRUE(line.peer.ok());
  line.peer.send("data.bin", data);
  XmodemReceiver receiver(line.driver);
  EXPECT_EQ(receiver.run(), ReceiveEnd::Complete);
  EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
  // lrzsz fills the last block with ^Z.
  EXPECT_TRUE(line.driver.received() == paddedWith(data, '\x1A'));
  const auto& writes = line.driver.recordWrites;
  ASSERT_EQ(writes.size(), (data.size() + 127) / 128);
  for (std::size_t i = 0; i < writes.size(); ++i) ASSERT_EQ(writes[i], std::int64_t(i + 1));
}

TEST_P(XmodemWithLrzsz, SendsToRx) {
  const std::string data = randomBytes(GetParam(), 2);
  DirectLine line;
  ASSERT_TRUE(line.peer.ok());
  line.peer.receive("data.bin");
  line.driver.source = data;
  line.driver.sendLatency = 100us;
  XmodemSender sender(line.driver);
  EXPECT_EQ(sender.run(), TransmitEnd::Complete) << line.driver.screen();
  EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
  // Our sender fills the last block with NUL.
  EXPECT_TRUE(line.peer.file("data.bin") == paddedWith(data, '\0'));
}

INSTANTIATE_TEST_SUITE_P(Sizes, XmodemWithLrzsz,
                         ::testing::Values(0, 1, 127, 128, 129, 1000, 33000, 1 << 20),
                         [](const auto& info) { return std::to_string(info.param); });

TEST(XmodemWithLrzszCancel, CancelKeyWhileReceivingIsACancelForSx) {
  DirectLine line;
  line.peer.send("data.bin", randomBytes(33000, 3));
  line.onCheck = [&] { return line.driver.recordWrites.size() == 3; };
  XmodemReceiver receiver(line.driver);
  EXPECT_EQ(receiver.run(), ReceiveEnd::CancelledByReceiver);
  EXPECT_NE(line.peer.wait(10s), 0);
  EXPECT_NE(line.peer.log().find("Cancelled"), std::string::npos) << line.peer.log();
}

TEST(XmodemWithLrzszCancel, CancelKeyWhileSendingIsACancelForRx) {
  DirectLine line;
  line.peer.receive("data.bin", {"-v"});
  line.driver.source = randomBytes(33000, 4);
  int checks = 0;
  line.onCheck = [&] { return ++checks == 20; };
  XmodemSender sender(line.driver);
  EXPECT_EQ(sender.run(), TransmitEnd::CancelledByTransmitter);
  EXPECT_NE(line.peer.wait(10s), 0);
  EXPECT_NE(line.peer.log().find("Sender Cancelled"), std::string::npos) << line.peer.log();
}

// rx cancels with a burst of CANs when it cannot go on: the sender takes it as a cancel,
// at the start (no file to write) and as the reply to a block (a write that failed).
TEST(XmodemWithLrzszCancel, RxThatCannotGoOnCancelsTheTransmission) {
  for (bool atStart : {true, false}) {
    SCOPED_TRACE(atStart);
    DirectLine line;
    if (atStart) {
      line.peer.receive("nowhere/data.bin");
    } else {
      FileSizeLimit limit(8192);  // rx inherits it
      line.peer.receive("data.bin");
    }
    line.driver.source = randomBytes(33000, 6);
    XmodemSender sender(line.driver);
    EXPECT_EQ(sender.run(), TransmitEnd::CancelledByReceiver) << line.driver.screen();
    EXPECT_EQ(line.driver.screen().find("Sending Block") == std::string::npos, atStart);
    EXPECT_NE(line.peer.wait(10s), 0);
  }
}

}  // namespace
}  // namespace telvaro::test

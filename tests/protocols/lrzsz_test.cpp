// The engines against lrzsz on real time: the engine on a pty slave through the termios
// adapter, as the program opens a serial port, lrzsz at the far end of the line.
#include "support/peer_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "support/file_size_limit.h"
#include "support/xmodem_driver.h"
#include "protocols/xmodem.h"

namespace telvaro::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

using DirectLine = PeerLine;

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
  line.onceWaiting = [&] { line.peer.receive("data.bin"); };
  line.driver.source = data;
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
  line.onceWaiting = [&] { line.peer.receive("data.bin", {"-v"}); };
  line.driver.source = randomBytes(33000, 4);
  int checks = 0;
  line.onCheck = [&] { return ++checks == 20; };
  XmodemSender sender(line.driver);
  EXPECT_EQ(sender.run(), TransmitEnd::CancelledByTransmitter);
  EXPECT_NE(line.peer.wait(10s), 0);
  EXPECT_NE(line.peer.log().find("Sender Cancelled"), std::string::npos) << line.peer.log();
}

// rx cancels with a burst of CANs when it cannot go on: the sender takes it as a cancel,
// at the start (no file to write) and as the reply to a block (a write that failed). rx
// starts once the sender waits: a cancel that came before the sender's purge of the line
// would be dropped with whatever else was there.
TEST(XmodemWithLrzszCancel, RxThatCannotGoOnCancelsTheTransmission) {
  for (bool atStart : {true, false}) {
    SCOPED_TRACE(atStart);
    DirectLine line;
    line.onceWaiting = [&] {
      if (atStart) {
        line.peer.receive("nowhere/data.bin");
      } else {
        FileSizeLimit limit(8192);  // rx inherits it
        line.peer.receive("data.bin");
      }
    };
    line.driver.source = randomBytes(33000, 6);
    XmodemSender sender(line.driver);
    EXPECT_EQ(sender.run(), TransmitEnd::CancelledByReceiver) << line.driver.screen();
    EXPECT_EQ(line.driver.screen().find("Sending Block") == std::string::npos, atStart);
    EXPECT_NE(line.peer.wait(10s), 0);
  }
}

}  // namespace
}  // namespace telvaro::test

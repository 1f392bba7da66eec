// The engines against far ends nobody here wrote, on real time over a pty: a receiver that
// only ever asks for CRC (a board's boot loader: tools/crc_only_receiver), the same one
// falling back to NAK after three requests, and python3-xmodem both ways
// (tools/xmodem_peer.py).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "protocols/xmodem.h"
#include "support/peer_line.h"

namespace telvaro::test {
namespace {

using namespace std::chrono_literals;

// The line from the receiver's log: "started after N request(s) (CRC)".
std::string startLine(const std::string& log) {
  const auto at = log.find("started after");
  return at == std::string::npos ? "" : log.substr(at, log.find(" at ", at) - at);
}

// The checksum sender meets a receiver that asks for CRC three times, a fifth of a second
// apart, then NAKs: it starts on the NAK, in checksum.
TEST(XmodemWithCrcOnlyReceiver, ChecksumSenderStartsOnTheFallbackNak) {
  const std::string data = randomBytes(1000, 21);
  PeerLine line;
  line.onceWaiting = [&] {
    line.peer.run(crcOnlyReceiver("out.bin", {"--nak-after", "3", "--interval", "0.2"}));
  };
  line.driver.source = data;
  EXPECT_EQ(XmodemSender(line.driver).run(), TransmitEnd::Complete) << line.driver.screen();
  EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
  EXPECT_EQ(startLine(line.peer.log()), "started after 4 request(s) (checksum)");
  EXPECT_TRUE(line.peer.file("out.bin") == paddedWith(data, '\0'));
}

class XmodemWithPython : public ::testing::TestWithParam<std::size_t> {};

TEST_P(XmodemWithPython, ChecksumReceiverTakesItsBlocks) {
  const std::string data = randomBytes(GetParam(), 22);
  PeerLine line;
  line.peer.write("data.bin", data);
  line.peer.run(pythonXmodem("send", "xmodem", "data.bin"));
  EXPECT_EQ(XmodemReceiver(line.driver).run(), ReceiveEnd::Complete) << line.driver.screen();
  EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
  EXPECT_TRUE(line.driver.received() == paddedWith(data, '\x1A'));
}

TEST_P(XmodemWithPython, ChecksumSenderIsTakenByIt) {
  const std::string data = randomBytes(GetParam(), 23);
  PeerLine line;
  line.onceWaiting = [&] { line.peer.run(pythonXmodem("receive", "xmodem", "out.bin")); };
  line.driver.source = data;
  EXPECT_EQ(XmodemSender(line.driver).run(), TransmitEnd::Complete) << line.driver.screen();
  EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
  EXPECT_TRUE(line.peer.file("out.bin") == paddedWith(data, '\0'));
}

// No empty file: python3-xmodem's receiver takes an EOT before the first block for noise.
INSTANTIATE_TEST_SUITE_P(Sizes, XmodemWithPython, ::testing::Values(1, 129, 1025, 33000),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace telvaro::test

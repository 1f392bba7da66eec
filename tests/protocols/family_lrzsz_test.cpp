// The family's engines against lrzsz on real time, every direction and variant: sx (CRC,
// and 1K with -k) and sb to the receiver, the sender to rx -c and rb.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "protocols/xmodem_family.h"
#include "support/peer_line.h"

namespace telvaro::test {
namespace {

using namespace std::chrono_literals;

// Data with every byte value in it.
std::string testData(std::size_t size, unsigned seed) {
  // The first 512 bytes become two rounds of 0 to 255, so control bytes such as SOH, EOT and CAN
  // turn up as data. A shorter file holds as much of that run as fits.
  std::string data = randomBytes(size, seed);
  for (std::size_t i = 0; i < std::min<std::size_t>(size, 512); ++i)
    data[i] = static_cast<char>(i & 0xFF);
  return data;
}

// What an XMODEM receiver keeps: the data, then SUB up to the end of the last block.
::testing::AssertionResult isPadded(const std::string& file, const std::string& data) {
  // XMODEM carries no length, so the filling stays in the file: 129 bytes may arrive as 256, the
  // last 127 all SUB. The limit of 1024 allows for a last block of 1K. Empty data passes with an
  // empty file.
  if (file.size() % 128 != 0 || file.size() < data.size() || file.size() > data.size() + 1024 ||
      file.compare(0, data.size(), data) != 0 ||
      file.find_first_not_of('\x1A', data.size()) != std::string::npos)
    return ::testing::AssertionFailure() << "file of " << file.size() << " bytes for "
                                         << data.size();
  return ::testing::AssertionSuccess();
}

class FamilyWithLrzsz : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FamilyWithLrzsz, ReceivesFromSxWithCrcAnd1K) {
  for (bool oneK : {false, true}) {
    SCOPED_TRACE(oneK ? "sx -k" : "sx");
    const std::string data = testData(GetParam(), 1);
    PeerLine line;
    ASSERT_TRUE(line.peer.ok());
    line.peer.send("data.bin", data, oneK ? std::vector<std::string>{"-k"} : std::vector<std::string>{});
    FamilyReceiver receiver(line.family, oneK ? XmodemVariant::OneK : XmodemVariant::Crc);
    EXPECT_EQ(receiver.run(), ReceiveEnd::Complete) << line.driver.screen();
    EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
    // Still CRC at the end, so the receiver did not fall back to asking for a checksum.
    EXPECT_EQ(receiver.check(), BlockCheck::Crc);
    EXPECT_TRUE(isPadded(line.driver.received(), data));
  }
}

TEST_P(FamilyWithLrzsz, ReceivesFromSbAndSbStreaming) {
  for (XmodemVariant variant : {XmodemVariant::Ymodem, XmodemVariant::YmodemG}) {
    SCOPED_TRACE(variantName(variant));
    const std::string data = testData(GetParam(), 2);
    PeerLine line;
    ASSERT_TRUE(line.peer.ok());
    line.peer.sendBatch("Data.Bin", data);
    FamilyReceiver receiver(line.family, variant);
    EXPECT_EQ(receiver.run(), ReceiveEnd::Complete) << line.driver.screen();
    EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
    // Stops here if no file came, since the next line takes a reference to the first one.
    ASSERT_EQ(line.family.received.size(), 1u);
    const auto& file = line.family.received[0];
    // The size comes from block 0, and it is what lets the filling be cut off below, which plain
    // XMODEM cannot do.
    EXPECT_EQ(file.header.size, static_cast<std::int64_t>(data.size()));
    EXPECT_GT(file.header.mtime, 0);
    EXPECT_TRUE(file.complete);
    // Compared inside EXPECT_TRUE so that a failure prints the length and not up to a megabyte of
    // binary data.
    EXPECT_TRUE(file.data == data) << file.data.size();  // cut to its size exactly
  }
}

TEST_P(FamilyWithLrzsz, SendsToRxWithCrcAnd1K) {
  for (XmodemVariant variant : {XmodemVariant::Crc, XmodemVariant::OneK}) {
    SCOPED_TRACE(variantName(variant));
    const std::string data = testData(GetParam(), 3);
    PeerLine line;
    ASSERT_TRUE(line.peer.ok());
    // Starting rx is left to this hook, which must be set before run(); in the receiving tests the
    // peer is started at once. The -c makes rx ask for CRC.
    line.onceWaiting = [&] { line.peer.receive("data.bin", {"-c"}); };
    line.driver.source = data;
    FamilySender sender(line.family, variant);
    EXPECT_EQ(sender.run(), TransmitEnd::Complete) << line.driver.screen();
    EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
    EXPECT_EQ(sender.check(), BlockCheck::Crc);
    EXPECT_TRUE(isPadded(line.peer.file("data.bin"), data));
  }
}

TEST_P(FamilyWithLrzsz, SendsABatchToRb) {
  // The second file has its own length and seed, so data carried over from the first would show.
  const std::string data = testData(GetParam(), 4), second = testData(1000, 5);
  PeerLine line;
  ASSERT_TRUE(line.peer.ok());
  line.onceWaiting = [&] { line.peer.receiveBatch(); };
  line.family.outgoing = {{{"Upper.Bin", 0, 1234567890}, data}, {{"second", 0, 1000000000}, second}};
  FamilySender sender(line.family, XmodemVariant::Ymodem);
  EXPECT_EQ(sender.run(), TransmitEnd::Complete) << line.driver.screen();
  EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
  EXPECT_EQ(sender.filesSent(), 2);
  // The sender puts names in lower case, so Upper.Bin has to be looked for as upper.bin.
  ASSERT_TRUE(line.peer.exists("upper.bin")) << line.peer.log();
  EXPECT_TRUE(line.peer.file("upper.bin") == data);
  EXPECT_TRUE(line.peer.file("second") == second);
  struct stat info {};
  // The time is read from info only if stat succeeded. It travelled in block 0 as octal text and
  // must come back to the second.
  ASSERT_EQ(::stat((line.peer.work() / "upper.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1234567890);
}

// Empty, then both sides of the 128 and 1024 edges. 1 << 20 bytes are 1024 blocks of 1K or 8192 of
// 128, so the one-byte block number wraps many times. The size becomes the test's name, so each
// value may appear once.
INSTANTIATE_TEST_SUITE_P(Sizes, FamilyWithLrzsz,
                         ::testing::Values(0, 1, 127, 128, 129, 1023, 1024, 1025, 1 << 20),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace telvaro::test

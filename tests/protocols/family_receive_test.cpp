// The family's receiver on the virtual clock, against a scripted sender: the start
// request and its fallback, blocks of both sizes, errors, YMODEM batches and streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/family_driver.h"
#include "support/scripted_peer.h"
#include "protocols/xmodem_family.h"

namespace telvaro::test {
namespace {

using namespace std::string_literals;

const std::string eot = "\x04", canCan = "\x18\x18";

// The scripted sender and the family's seam on its line.
struct Peer {
  explicit Peer(std::vector<std::string> replies) : scripted(std::move(replies)) {}
  ScriptedPeer scripted;
  FamilyDriver d{scripted.driver, scripted.queue};
  std::string written() const { return scripted.line.written(); }
  bool shows(const std::string& line) const {
    const auto lines = d.x.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

std::vector<std::string> then(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string crcBlock(int n, std::string_view data, std::size_t size = 128) {
  return buildFamilyBlock(static_cast<std::uint8_t>(n), data, size, BlockCheck::Crc);
}

// Every size at a block's edge, from a sender of 128-byte blocks and one of 1K blocks,
// every byte value among the data: the file is the blocks' data, the tail filled with SUB.
TEST(FamilyReceive, FilesOfEverySizeFromEitherSender) {
  for (XmodemVariant sender : {XmodemVariant::Crc, XmodemVariant::OneK}) {
    for (std::size_t size : {0, 1, 127, 128, 129, 1023, 1024, 1025, 2 * 1024 + 256}) {
      SCOPED_TRACE(std::string(variantName(sender)) + " " + std::to_string(size));
      std::string data = randomBytes(size, 7);
      for (std::size_t i = 0; i < std::min<std::size_t>(size, 256); ++i)
        data[i] = static_cast<char>(i);
      const auto blocks = familyBlocks(data, sender, BlockCheck::Crc);
      Peer peer(then(blocks, {eot}));
      FamilyReceiver receiver(peer.d, XmodemVariant::Crc);
      EXPECT_EQ(receiver.run(), ReceiveEnd::Complete);
      EXPECT_EQ(peer.written(), "C" + std::string(blocks.size() + 1, '\x06'));
      EXPECT_TRUE(peer.d.x.received() == paddedWith(data, '\x1A'));
      EXPECT_EQ(receiver.blocksWritten(), static_cast<std::int64_t>(blocks.size()));
    }
  }
}

TEST(FamilyReceive, ScreenOfACleanTransfer) {
  Peer peer({crcBlock(1, "a"), buildFamilyBlock(2, "b", 1024, BlockCheck::Crc), eot});
  FamilyReceiver receiver(peer.d, XmodemVariant::OneK);
  EXPECT_EQ(receiver.run(), ReceiveEnd::Complete);
  EXPECT_EQ(peer.d.x.lines(),
            (std::vector<std::string>{"===RECEIVE FILE WITH XMODEM-1K===", "",
                                      "***Holding for Start...", "Received Block # 1 - verified",
                                      "Received Block # 2 - verified",
                                      "***End of File - verified"}));
}

// Three requests for CRC a few seconds apart, then NAK: a checksum sender starts then.
// YMODEM has no checksum form to fall back to and goes on asking.
TEST(FamilyReceive, StartRequestsThenTheFallbackToChecksum) {
  const std::string checksumBlock = buildFamilyBlock(1, "x", 128, BlockCheck::Checksum);
  Peer peer({"", "", "", checksumBlock, eot});
  FamilyReceiver receiver(peer.d, XmodemVariant::Crc);
  EXPECT_EQ(receiver.run(), ReceiveEnd::Complete);
  EXPECT_EQ(peer.written(), "CCC\x15\x06\x06");
  EXPECT_EQ(receiver.check(), BlockCheck::Checksum);
  EXPECT_TRUE(peer.shows("***No answer to CRC: asking for checksum"));
  EXPECT_EQ(peer.d.x.received(), "x" + std::string(127, '\x1A'));
  const auto ticks = peer.scripted.writeTicks();
  for (int i = 1; i <= 3; ++i) {
    const double seconds = (ticks[i] - ticks[i - 1]) / secondTicks;
    EXPECT_GE(seconds, 2.0) << i;
    EXPECT_LE(seconds, 4.0) << i;
  }

  Peer batch({"", "", "", ""});
  FamilyReceiver ymodem(batch.d, XmodemVariant::Ymodem);
  batch.d.x.cancelKey = [&] { return batch.written().size() >= 5; };
  EXPECT_EQ(ymodem.run(), ReceiveEnd::CancelledByReceiver);
  EXPECT_TRUE(batch.written().starts_with("CCCCC"));
}

// A sender that never answers: about 110 seconds, then the cancel.
TEST(FamilyReceive, SilenceCancelsAfterTheChecksumEnginesLimit) {
  Peer peer({});
  FamilyReceiver receiver(peer.d, XmodemVariant::Crc);
  EXPECT_EQ(receiver.run(), ReceiveEnd::CancelledByReceiver);
  EXPECT_EQ(peer.written(), "CCC" + std::string(10, '\x15') + std::string(xmodem::cancelBytes));
  const double seconds = peer.scripted.clock.ticks() / secondTicks;
  EXPECT_GT(seconds, 100);
  EXPECT_LT(seconds, 120);
}

TEST(FamilyReceive, EachKindOfBufferIsAnsweredAsItMust) {
  const std::string b1 = crcBlock(1, "one"), b2 = crcBlock(2, "two");
  const std::string large = crcBlock(1, std::string(1024, 'L'), 1024);
  std::string badCrc = b1, badLarge = large, badComplement = b1;
  badCrc[132] ^= 1;
  badLarge[700] ^= 4;
  badComplement[2] = 1;
  const std::string one = "one" + std::string(125, '\x1A'), two = "two" + std::string(125, '\x1A');
  struct Case {
    const char* what;
    std::vector<std::string> replies;
    std::string sent;
    ReceiveEnd end;
    std::string file;
    std::string line;
  };
  const Case cases[] = {
      {"CRC error", {badCrc, b1, eot}, "C\x15\x06\x06", ReceiveEnd::Complete, one,
       "**CRC Error in # 1 "},
      {"1K block damaged", {badLarge, large, eot}, "C\x15\x06\x06", ReceiveEnd::Complete,
       std::string(1024, 'L'), "**CRC Error in # 1 "},
      {"a byte lost", {b1.substr(0, 132), b1, eot}, "C\x15\x06\x06", ReceiveEnd::Complete, one,
       "**Short Block in # 1 "},
      // Its number (1) reads as SOH: a long block, the rest of it dropped before the NAK.
      {"a byte lost in a 1K block", {large.substr(1), large, eot}, "C\x15\x06\x06",
       ReceiveEnd::Complete, std::string(1024, 'L'), "**Long  Block in # 1 "},
      {"complement", {badComplement, b1, eot}, "C\x15\x06\x06", ReceiveEnd::Complete, one,
       "**Complement Error in # 1 "},
      {"wrong number", {crcBlock(3, "x"), b1, eot}, "C\x15\x06\x06", ReceiveEnd::Complete, one,
       "**Block # Error in # 1 "},
      // Its ACK was lost: acknowledged again, written once.
      {"a doubled block", {b1, b1, b2, eot}, "C\x06\x06\x06\x06", ReceiveEnd::Complete,
       one + two, "**Requesting Next Block"},
      {"a block twice in one go", {b1 + b1, b1, eot}, "C\x15\x06\x06", ReceiveEnd::Complete, one,
       "**Long  Block in # 1 "},
      {"the final ACK lost", {b1, eot, eot}, "C\x06\x06", ReceiveEnd::Complete, one,
       "***End of File - verified"},
      {"a single CAN is noise", {"\x18", b1, eot}, "CC\x06\x06", ReceiveEnd::Complete, one,
       "***Holding for Start..."},
      {"cancelled", {b1, canCan}, "C\x06", ReceiveEnd::CancelledByTransmitter, one,
       "***Cancelled by Transmitter"},
      {"twelve bad blocks", std::vector<std::string>(12, badCrc),
       "C" + std::string(12, '\x15') + std::string(xmodem::cancelBytes),
       ReceiveEnd::CancelledByReceiver, "", "***Cancelled by Receiver"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Peer peer(c.replies);
    FamilyReceiver receiver(peer.d, XmodemVariant::Crc);
    EXPECT_EQ(receiver.run(), c.end);
    EXPECT_EQ(peer.written(), c.sent);
    EXPECT_TRUE(peer.d.x.received() == c.file);
    EXPECT_TRUE(peer.shows(c.line)) << peer.d.x.screen();
    const auto& writes = peer.d.x.recordWrites;
    EXPECT_TRUE(std::adjacent_find(writes.begin(), writes.end(),
                                   [](auto a, auto b) { return b <= a; }) == writes.end());
  }
}

// A batch: block 0, its data (cut to its size), the first EOT refused and the second
// taken, the next block 0; the empty block 0 ends it. A refused name is skipped.
TEST(FamilyReceive, YmodemBatch) {
  const std::string first = randomBytes(1025, 3), second = "tiny";
  const auto firstBlocks = familyBlocks(first, XmodemVariant::Ymodem, BlockCheck::Crc);
  std::vector<std::string> replies = {headerBlock({"data.bin", 1025, 014723417063}), ""};
  replies = then(replies, firstBlocks);
  replies = then(replies, {eot, eot, "", headerBlock({"empty", 0, 1}), "", eot, eot, "",
                           headerBlock({"../evil", 4, 1}), "", crcBlock(1, second), eot, eot,
                           "", headerBlock({}), ""});
  Peer peer(replies);
  peer.d.skip = [](const BatchFile& f) { return f.name.starts_with(".."); };
  FamilyReceiver receiver(peer.d, XmodemVariant::Ymodem);
  EXPECT_EQ(receiver.run(), ReceiveEnd::Complete) << peer.d.x.screen();
  EXPECT_EQ(peer.written(), "C\x06" "C\x06\x06\x15\x06" "C\x06" "C\x15\x06"
                            "C\x06" "C\x06\x15\x06" "C\x06"s);
  ASSERT_EQ(peer.d.received.size(), 3u);
  EXPECT_EQ(peer.d.received[0].header.name, "data.bin");
  EXPECT_EQ(peer.d.received[0].header.mtime, 014723417063);
  EXPECT_TRUE(peer.d.received[0].data == first);
  EXPECT_TRUE(peer.d.received[0].complete);
  EXPECT_EQ(peer.d.received[1].data, "");
  EXPECT_TRUE(peer.d.received[1].complete);
  EXPECT_EQ(peer.d.received[2].data, "");  // skipped: acknowledged, never written
  EXPECT_EQ(receiver.filesReceived(), 3);
  EXPECT_TRUE(peer.shows("***End of Batch - verified"));
}

// Block 0 again after its ACK was lost: acknowledged again and the data asked for again.
TEST(FamilyReceive, YmodemBlockZeroRepeated) {
  const std::string header = headerBlock({"a", 3, 1});
  Peer peer({header, "", header, "", crcBlock(1, "abc"), eot, eot, "", headerBlock({}), ""});
  FamilyReceiver receiver(peer.d, XmodemVariant::Ymodem);
  EXPECT_EQ(receiver.run(), ReceiveEnd::Complete);
  EXPECT_EQ(peer.written(), "C\x06" "C\x06" "C\x06\x15\x06" "C\x06"s);
  ASSERT_EQ(peer.d.received.size(), 1u);
  EXPECT_EQ(peer.d.received[0].data, "abc");
}

// YMODEM-G: 'G' asks for the stream; no ACK but the end marker's; an error cancels.
TEST(FamilyReceive, YmodemGStream) {
  const std::string data = randomBytes(3000, 5);
  std::string stream;
  for (const auto& b : familyBlocks(data, XmodemVariant::Ymodem, BlockCheck::Crc)) stream += b;
  {
    Peer peer({headerBlock({"s.bin", 3000, 1}), stream + eot, "", headerBlock({}), ""});
    FamilyReceiver receiver(peer.d, XmodemVariant::YmodemG);
    EXPECT_EQ(receiver.run(), ReceiveEnd::Complete) << peer.d.x.screen();
    EXPECT_EQ(peer.written(), "GG\x06G\x06");
    ASSERT_EQ(peer.d.received.size(), 1u);
    EXPECT_TRUE(peer.d.received[0].data == data);
  }
  std::string damaged = stream;
  damaged[1500] ^= 1;
  Peer peer({headerBlock({"s.bin", 3000, 1}), damaged + eot});
  FamilyReceiver receiver(peer.d, XmodemVariant::YmodemG);
  EXPECT_EQ(receiver.run(), ReceiveEnd::CancelledByReceiver);
  EXPECT_EQ(peer.written(), "GG" + std::string(xmodem::cancelBytes));
  EXPECT_TRUE(peer.shows("**Error in stream at # 2 "));
  EXPECT_TRUE(peer.d.x.received() == data.substr(0, 1024));  // a prefix of good data
}

TEST(FamilyReceive, CancelKeyWhileWaitingForTheStart) {
  Peer peer({});
  int checks = 0;
  peer.d.x.cancelKey = [&] { return ++checks == 2; };
  FamilyReceiver receiver(peer.d, XmodemVariant::OneK);
  EXPECT_EQ(receiver.run(), ReceiveEnd::CancelledByReceiver);
  EXPECT_EQ(peer.written(), "C" + std::string(xmodem::cancelBytes));
}

}  // namespace
}  // namespace telvaro::test

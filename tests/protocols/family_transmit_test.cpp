// The family's sender on the virtual clock, against a scripted receiver: the start on
// 'C', NAK or 'G', block sizes, the 1K fallback, the end marker, YMODEM batches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/xmodem_family.h"
#include "support/family_driver.h"
#include "support/scripted_peer.h"

namespace telvaro::test {
namespace {

using namespace std::string_literals;

const std::string eot = "\x04", ack = "\x06", nak = "\x15";

// The scripted receiver: it asks with `start` at once and answers the sender's writes.
struct Peer {
  Peer(std::string start, std::vector<std::string> replies) : scripted(std::move(replies)) {
    if (!start.empty()) scripted.at(1, start);
  }
  ScriptedPeer scripted;
  FamilyDriver d{scripted.driver, scripted.queue};
  std::vector<std::string> writes() const { return scripted.writes(); }
};

// The data the blocks carry, taken apart as a receiver does.
std::string dataOf(const std::vector<std::string>& writes, BlockCheck check) {
  std::string data;
  for (const auto& w : writes) {
    const std::uint8_t number = w.size() > 1 ? static_cast<std::uint8_t>(w[1]) : 0;
    const FamilyBlock block = evaluateFamilyBuffer(w, number, check);
    if (block.verdict == FamilyVerdict::Accept) data += block.data;
  }
  return data;
}

TEST(FamilyTransmit, FilesOfEverySizeInEitherBlockSize) {
  for (XmodemVariant variant : {XmodemVariant::Crc, XmodemVariant::OneK}) {
    for (std::size_t size : {0, 1, 127, 128, 129, 1023, 1024, 1025, 2 * 1024 + 256}) {
      SCOPED_TRACE(std::string(variantName(variant)) + " " + std::to_string(size));
      const std::string data = randomBytes(size, 11);
      std::vector<std::string> expected = familyBlocks(data, variant, BlockCheck::Crc);
      expected.push_back(eot);
      Peer peer("C", std::vector<std::string>(expected.size(), ack));
      peer.d.x.source = data;
      FamilySender sender(peer.d, variant);
      EXPECT_EQ(sender.run(), TransmitEnd::Complete) << peer.d.x.screen();
      EXPECT_TRUE(peer.writes() == expected);
      EXPECT_EQ(sender.bytesAcknowledged(), static_cast<std::int64_t>(size));
      EXPECT_EQ(peer.d.filesEnded, 1);
    }
  }
}

// The start: 'C' is CRC, NAK the checksum, whatever came before; each at once.
TEST(FamilyTransmit, StartsAtOnceOnTheRequest) {
  struct Case {
    std::string start;
    BlockCheck check;
  };
  for (const Case& c :
       {Case{"C", BlockCheck::Crc}, Case{"\x15", BlockCheck::Checksum},
        Case{"CONNECT\r\nC", BlockCheck::Crc}, Case{"xx\x15", BlockCheck::Checksum}}) {
    SCOPED_TRACE(c.start);
    Peer peer(c.start, {ack, ack});
    peer.d.x.source = "hello";
    FamilySender sender(peer.d, XmodemVariant::Crc);
    EXPECT_EQ(sender.run(), TransmitEnd::Complete);
    ASSERT_EQ(peer.writes().size(), 2u);
    EXPECT_EQ(peer.writes()[0], buildFamilyBlock(1, "hello", 128, c.check));
    EXPECT_EQ(sender.check(), c.check);
    EXPECT_LT(peer.scripted.writeTicks()[0], 2.0);
  }
}

// What waited before the command is dropped, but a request at its end is the receiver's
// start already made: the first block goes at once, not at its next request.
TEST(FamilyTransmit, ARequestWaitingAtTheStartIsTaken) {
  struct Case {
    std::string waiting;
    bool atOnce;
  };
  for (const Case& c : {Case{"C", true}, Case{"rx -c\r\nC", true}, Case{"G", false},
                        Case{"C\r\n", false}, Case{"", false}}) {
    SCOPED_TRACE(c.waiting);
    Peer peer("", {ack, ack});
    peer.scripted.at(50 * secondTicks, "C");
    peer.scripted.line.deliver(c.waiting);
    peer.d.x.source = "hello";
    FamilySender sender(peer.d, XmodemVariant::OneK);
    EXPECT_EQ(sender.run(), TransmitEnd::Complete) << peer.d.x.screen();
    ASSERT_EQ(peer.writes().size(), 2u);
    EXPECT_EQ(peer.writes()[0], buildFamilyBlock(1, "hello", 128, BlockCheck::Crc));
    EXPECT_EQ(peer.scripted.writeTicks()[0] < secondTicks, c.atOnce);
  }
}

TEST(FamilyTransmit, RepliesAndTheirLimits) {
  const std::string cancelled = std::string(xmodem::cancelBytes);
  struct Case {
    const char* what;
    std::vector<std::string> replies;
    std::size_t writes;
    TransmitEnd end;
  };
  const Case cases[] = {
      {"NAK re-sends", {nak, ack, ack}, 3, TransmitEnd::Complete},
      {"silence re-sends", {"", ack, ack}, 3, TransmitEnd::Complete},
      {"a lost final ACK: the end marker again", {ack, "", ack}, 3, TransmitEnd::Complete},
      {"a NAK of the end marker repeats it", {ack, nak, ack}, 3, TransmitEnd::Complete},
      {"ACK and junk is no ACK", {"\x06\r", ack, ack}, 3, TransmitEnd::Complete},
      {"a single CAN is noise", {"\x18", ack, ack}, 3, TransmitEnd::Complete},
      {"CAN CAN", {"\x18\x18"}, 1, TransmitEnd::CancelledByReceiver},
      // A NAK counts twice (its arrival and the re-send): six re-sends, the seventh cancels.
      {"seven NAKs", std::vector<std::string>(7, nak), 7, TransmitEnd::CancelledByTransmitter},
      {"the end marker never answered", {ack}, 11, TransmitEnd::NotAcknowledged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Peer peer("C", c.replies);
    peer.d.x.source = "abc";
    FamilySender sender(peer.d, XmodemVariant::Crc);
    EXPECT_EQ(sender.run(), c.end) << peer.d.x.screen();
    auto writes = peer.writes();
    if (c.end == TransmitEnd::CancelledByTransmitter) {
      ASSERT_FALSE(writes.empty());
      EXPECT_EQ(writes.back(), cancelled);
      writes.pop_back();
    }
    EXPECT_EQ(writes.size(), c.writes);
    if (c.end == TransmitEnd::Complete) {
      EXPECT_EQ(peer.d.filesEnded, 1);
    }
  }
}

// A receiver that asks again where it should answer the first block has not seen it: the
// block goes again at once, not after the reply's wait. Later on, a stray 'C' is noise.
TEST(FamilyTransmit, ARepeatedRequestForTheFirstBlockResendsIt) {
  const std::string data = randomBytes(300, 5);
  const auto blocks = familyBlocks(data, XmodemVariant::Crc, BlockCheck::Crc);
  Peer peer("C", {"C", ack, "C", ack, ack, ack});
  peer.d.x.source = data;
  FamilySender sender(peer.d, XmodemVariant::Crc);
  EXPECT_EQ(sender.run(), TransmitEnd::Complete) << peer.d.x.screen();
  const auto writes = peer.writes();
  ASSERT_EQ(writes.size(), 6u);
  EXPECT_EQ(writes[0], blocks[0]);
  EXPECT_EQ(writes[1], blocks[0]);
  EXPECT_EQ(writes[2], blocks[1]);
  EXPECT_EQ(writes[3], blocks[1]);  // after the reply's wait: a 'C' here is no refusal
  EXPECT_LT(peer.scripted.writeTicks()[1] - peer.scripted.writeTicks()[0], 2.0);
  EXPECT_GT(peer.scripted.writeTicks()[3] - peer.scripted.writeTicks()[2], 18.0);
}

TEST(FamilyTransmit, NoStartCancelsAfterAHundredSeconds) {
  Peer peer("", {});
  peer.d.x.source = "abc";
  FamilySender sender(peer.d, XmodemVariant::OneK);
  EXPECT_EQ(sender.run(), TransmitEnd::CancelledByTransmitter);
  EXPECT_EQ(peer.writes(), std::vector<std::string>{std::string(xmodem::cancelBytes)});
  const double seconds = peer.scripted.clock.ticks() / secondTicks;
  EXPECT_GT(seconds, 95);
  EXPECT_LT(seconds, 105);
}

// A receiver that refuses 1K blocks: after three NAKs of one the rest goes in 128-byte
// blocks, this block's data first, and the file arrives whole.
TEST(FamilyTransmit, OneKFallsBackTo128ByteBlocks) {
  const std::string data = randomBytes(1024 + 1024 + 300, 12);
  std::vector<std::string> replies = {ack, nak, nak, nak};
  replies.resize(40, ack);
  Peer peer("C", replies);
  peer.d.x.source = data;
  FamilySender sender(peer.d, XmodemVariant::OneK);
  EXPECT_EQ(sender.run(), TransmitEnd::Complete) << peer.d.x.screen();
  const auto writes = peer.writes();
  // 1K block 1, 1K block 2 three times, then block 2 as 128 bytes and on.
  ASSERT_GT(writes.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(writes[i][0], '\x02') << i;
  for (std::size_t i = 4; i + 1 < writes.size(); ++i) EXPECT_EQ(writes[i][0], '\x01') << i;
  EXPECT_EQ(static_cast<int>(writes[4][1]), 2);
  std::vector<std::string> once = {writes[0]};
  once.insert(once.end(), writes.begin() + 4, writes.end());
  EXPECT_TRUE(dataOf(once, BlockCheck::Crc) == paddedWith(data, '\x1A'));
  EXPECT_EQ(writes.size(), 4 + (1024 + 300 + 127) / 128 + 1);
}

// A batch: block 0 with the name in lower case, size and time; the data; the end
// marker; the next file's block 0 on the next request; the empty block 0 ends it.
TEST(FamilyTransmit, YmodemBatch) {
  const std::string first = randomBytes(1025, 13);
  const auto firstBlocks = familyBlocks(first, XmodemVariant::Ymodem, BlockCheck::Crc);
  std::vector<std::string> replies = {
      "\x06"
      "C"};
  replies.insert(replies.end(), firstBlocks.size(), ack);
  replies.insert(replies.end(), {nak,
                                 "\x06"
                                 "C",
                                 "\x06"
                                 "C",
                                 nak,
                                 "\x06"
                                 "C",
                                 ack});
  Peer peer("C", replies);
  peer.d.outgoing = {{{"Upper.TXT", 0, 0765}, first}, {{"empty", 0, 1}, ""}};
  FamilySender sender(peer.d, XmodemVariant::Ymodem);
  EXPECT_EQ(sender.run(), TransmitEnd::Complete) << peer.d.x.screen();
  std::vector<std::string> expected = {headerBlock({"upper.txt", 1025, 0765})};
  expected.insert(expected.end(), firstBlocks.begin(), firstBlocks.end());
  expected.insert(expected.end(),
                  {eot, eot, headerBlock({"empty", 0, 1}), eot, eot, headerBlock({})});
  EXPECT_TRUE(peer.writes() == expected);
  EXPECT_EQ(sender.filesSent(), 2);
  EXPECT_EQ(peer.d.filesEnded, 2);
}

// YMODEM-G on the receiver's 'G': block 0, then on the next 'G' every block without a
// wait, the end marker acknowledged, and the empty block 0.
TEST(FamilyTransmit, YmodemGStreams) {
  const std::string data = randomBytes(5000, 14);
  const auto blocks = familyBlocks(data, XmodemVariant::Ymodem, BlockCheck::Crc);
  std::vector<std::string> replies = {"G"};
  replies.insert(replies.end(), blocks.size(), "");
  replies.push_back("\x06G");
  Peer peer("G", replies);
  peer.d.outgoing = {{{"s", 0, 1}, data}};
  FamilySender sender(peer.d, XmodemVariant::Ymodem);
  EXPECT_EQ(sender.run(), TransmitEnd::Complete) << peer.d.x.screen();
  EXPECT_TRUE(sender.streaming());
  std::vector<std::string> expected = {headerBlock({"s", 5000, 1})};
  expected.insert(expected.end(), blocks.begin(), blocks.end());
  expected.insert(expected.end(), {eot, headerBlock({})});
  EXPECT_TRUE(peer.writes() == expected);
  const auto ticks = peer.scripted.writeTicks();
  EXPECT_EQ(ticks[1], ticks[blocks.size()]);  // no wait between the blocks
}

TEST(FamilyTransmit, CancelKeyMidFile) {
  Peer peer("C", std::vector<std::string>(20, ack));
  peer.d.x.source = randomBytes(5000, 15);
  int checks = 0;
  peer.d.x.cancelKey = [&] { return ++checks == 4; };
  FamilySender sender(peer.d, XmodemVariant::OneK);
  EXPECT_EQ(sender.run(), TransmitEnd::CancelledByTransmitter);
  EXPECT_EQ(peer.writes().back(), std::string(xmodem::cancelBytes));
  EXPECT_NE(peer.d.x.screen().find("***Cancelled by Transmitter"), std::string::npos);
}

}  // namespace
}  // namespace telvaro::test

// The receiver on the virtual clock, against a scripted sender.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "support/scripted_peer.h"
#include "protocols/xmodem.h"

namespace telvaro::test {
namespace {

using namespace std::string_literals;
using xmodem::CAN;
using xmodem::EOT;
using xmodem::NAK;

// Flips one bit of the byte at `at` in a good block n; XOR with a non-zero mask always changes the
// byte, so the damage cannot vanish by chance. The offsets follow the 132-byte block: SOH at 0,
// number at 1, complement at 2, data at 3 to 130, checksum at 131. So 131 spoils the checksum
// itself and 40 a data byte.
std::string damaged(int n, std::size_t at) {
  std::string b = numberedBlock(n);
  b[at] ^= 0x10;
  return b;
}
const std::string eot(1, EOT), can(1, CAN);
const std::string cancelled = std::string(xmodem::cancelBytes);

// A match needs the whole screen line, trailing space included: "**Checksum Error in # 1 " without
// its last space would not be found.
bool hasLine(const XmodemDriver& d, const std::string& line) {
  // begin() and end() must come from one container, so the result of lines() is held in a local
  // and not asked for twice.
  auto lines = d.lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(XmodemReceive, CleanTwoBlockTransfer) {
  ScriptedPeer peer({numberedBlock(1), numberedBlock(2), eot});
  XmodemReceiver receiver(peer.driver);
  EXPECT_EQ(receiver.run(), ReceiveEnd::Complete);
  // One NAK asks for the first block, then come an ACK for each of the two blocks and one for the
  // EOT.
  EXPECT_EQ(peer.line.written(), "\x15\x06\x06\x06");
  EXPECT_EQ(peer.driver.received(), blockData(1) + blockData(2));
  // The whole screen is compared, so an extra line or a changed order fails here, unlike in the
  // table below, which looks for one line.
  EXPECT_EQ(
      peer.driver.lines(),
      (std::vector<std::string>{"===RECEIVE FILE WITH XMODEM===", "", "***Holding for Start...",
                                "Received Block # 1 - verified", "Received Block # 2 - verified",
                                "***End of File - verified"}));
}

TEST(XmodemReceive, EachKindOfBufferIsAnsweredAsItMust) {
  // Losing a data byte must be noticed by length, because here the sum cannot tell. The last data
  // byte is set to 254, which is also the complement of block number 1. With that byte (offset
  // 130) erased, the 128 bytes before the checksum begin with the complement and still add up to
  // the same sum.
  std::string lastIsComplement = blockData(1);
  lastIsComplement[127] = static_cast<char>(254);
  std::string dropped = buildBlock(1, lastIsComplement);
  dropped.erase(130, 1);
  std::string badComplement = numberedBlock(1);
  // The complement of 1 is 0xFE. With 0xFC the header contradicts itself while the data and
  // checksum stay right, so only the complement check can reject the block.
  badComplement[2] = static_cast<char>(0xFC);
  std::vector<std::string> twelveBad(12, damaged(1, 131));
  // A rejection before every block of a long transfer: the count starts again at each
  // block accepted, so fourteen in all do not cancel.
  std::vector<std::string> noisy;
  std::string noisyAnswers = "\x15", noisyFile;
  for (int n = 1; n <= 14; ++n) {
    // The opening NAK draws the damaged block 1, the NAK after it the good one, and the ACK of
    // that one the damaged block 2. Each round therefore adds a NAK and an ACK to the expected
    // answers.
    noisy.insert(noisy.end(), {damaged(n, 40), numberedBlock(n)});
    noisyAnswers += "\x15\x06";
    noisyFile += blockData(n);
  }
  noisy.push_back(eot);
  noisyAnswers += "\x06";

  struct Case {
    const char* what;
    std::vector<std::string> replies;  // the sender's answer to each control byte
    std::string sent;                  // every byte the receiver sent
    ReceiveEnd end;
    std::string file;
    // The number in an error line is the block the receiver waits for, not the one that came:
    // block 3 in place of 1 is reported as # 1, and a damaged repeat of block 1 as # 2.
    std::string line;  // a line the screen must show
  };
  // The first \x15 of `sent` is the opening NAK; each byte after it answers one reply. In
  // "checksum error" the damaged block gets \x15, the good one \x06 and the EOT \x06, four bytes
  // for three replies. A CAN gets no answer, so there the counts are equal. An EOT counts only
  // when it comes alone ("EOT and junk" is a short block), while a CAN also counts in a burst or
  // with backspaces after it.
  const Case cases[] = {
      {"checksum error",
       {damaged(1, 131), numberedBlock(1), eot},
       "\x15\x15\x06\x06",
       ReceiveEnd::Complete,
       blockData(1),
       "**Checksum Error in # 1 "},
      {"131 bytes whose sum matches",
       {dropped, numberedBlock(1), eot},
       "\x15\x15\x06\x06",
       ReceiveEnd::Complete,
       blockData(1),
       "**Short Block in # 1 "},
      {"133 bytes",
       {numberedBlock(1) + "z", numberedBlock(1), eot},
       "\x15\x15\x06\x06",
       ReceiveEnd::Complete,
       blockData(1),
       "**Long  Block in # 1 "},
      {"100 bytes",
       {numberedBlock(1).substr(0, 100), numberedBlock(1), eot},
       "\x15\x15\x06\x06",
       ReceiveEnd::Complete,
       blockData(1),
       "**Short Block in # 1 "},
      {"complement",
       {badComplement, numberedBlock(1), eot},
       "\x15\x15\x06\x06",
       ReceiveEnd::Complete,
       blockData(1),
       "**Complement Error in # 1 "},
      {"wrong number",
       {numberedBlock(3), numberedBlock(1), eot},
       "\x15\x15\x06\x06",
       ReceiveEnd::Complete,
       blockData(1),
       "**Block # Error in # 1 "},
      {"no SOH",
       {numberedBlock(1), "X" + numberedBlock(2).substr(1), numberedBlock(2), eot},
       "\x15\x06\x15\x06\x06",
       ReceiveEnd::Complete,
       blockData(1) + blockData(2),
       "**Error in SOH"},
      {"junk before the first block",
       {"X" + numberedBlock(1).substr(1), numberedBlock(1), eot},
       "\x15\x15\x06\x06",
       ReceiveEnd::Complete,
       blockData(1),
       "***Holding for Start..."},
      // The repeat is acknowledged and not written again, and no NAK follows its ACK.
      {"repeat after a lost ACK",
       {numberedBlock(1), numberedBlock(1), numberedBlock(2), eot},
       "\x15\x06\x06\x06\x06",
       ReceiveEnd::Complete,
       blockData(1) + blockData(2),
       "**Requesting Next Block"},
      {"damaged repeat",
       {numberedBlock(1), damaged(1, 131), numberedBlock(2), eot},
       "\x15\x06\x15\x06\x06",
       ReceiveEnd::Complete,
       blockData(1) + blockData(2),
       "**Checksum Error in # 2 "},
      {"EOT alone", {eot}, "\x15\x06", ReceiveEnd::Complete, "", "***End of File - verified"},
      {"EOT and junk",
       {eot + "xy", eot},
       "\x15\x15\x06",
       ReceiveEnd::Complete,
       "",
       "**Short Block in # 1 "},
      {"CAN", {can}, "\x15", ReceiveEnd::CancelledByTransmitter, "", "***Cancelled by Transmitter"},
      {"CAN burst",
       {std::string(10, CAN) + std::string(10, '\b')},
       "\x15",
       ReceiveEnd::CancelledByTransmitter,
       "",
       "***Cancelled by Transmitter"},
      {"CAN after a block",
       {numberedBlock(1), can + can},
       "\x15\x06",
       ReceiveEnd::CancelledByTransmitter,
       blockData(1),
       "***Cancelled by Transmitter"},
      {"a rejection before every block", noisy, noisyAnswers, ReceiveEnd::Complete, noisyFile,
       "***End of File - verified"},
      {"twelve rejections", twelveBad, "\x15" + std::string(12, NAK) + cancelled,
       ReceiveEnd::CancelledByReceiver, "", "***Cancelled by Receiver"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPeer peer(c.replies);
    XmodemReceiver receiver(peer.driver);
    EXPECT_EQ(receiver.run(), c.end);
    EXPECT_EQ(peer.line.written(), c.sent);
    EXPECT_EQ(peer.driver.received(), c.file);
    EXPECT_TRUE(hasLine(peer.driver, c.line)) << peer.driver.screen();
    // Records are numbered from 1 and written once each, in order. A repeat that was written again
    // would show as a doubled number here even if the file's content came out right.
    auto writes = peer.driver.recordWrites;
    for (std::size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(writes[i], std::int64_t(i + 1));
  }
}

// On the line the block after 255 carries number 0. When 255 comes again the receiver is waiting
// for that 0, so the number before it must be worked out modulo 256: a plain 0 - 1 would not match
// 255, and the repeat would be rejected instead of acknowledged.
TEST(XmodemReceive, BlockNumbersWrapAndARepeatOf255IsKnown) {
  std::vector<std::string> replies;
  for (int n = 1; n <= 255; ++n) replies.push_back(numberedBlock(n));
  replies.push_back(numberedBlock(255));  // its ACK was lost
  replies.push_back(buildBlock(0, blockData(256)));
  replies.push_back(eot);
  ScriptedPeer peer(replies);
  XmodemReceiver receiver(peer.driver);
  EXPECT_EQ(receiver.run(), ReceiveEnd::Complete);
  // 258 replies give 256 writes: the repeat and the EOT write nothing. The check stops the test
  // here on failure because back() needs a vector that is not empty.
  ASSERT_EQ(peer.driver.recordWrites.size(), 256u);
  EXPECT_EQ(peer.driver.recordWrites.back(), 256);
  // Records are kept under the running number 256, not under the 0 the block carried.
  EXPECT_EQ(peer.driver.records[256], blockData(256));
  EXPECT_EQ(peer.driver.records[255], blockData(255));
  EXPECT_TRUE(hasLine(peer.driver, "Received Block # 256 - verified"));
  EXPECT_EQ(receiver.blocksWritten(), 256);
}

// Silence: a NAK at once and after one chunk wait, then one per 10-second period, and
// the tenth period cancels, wherever in the day the wait begins.
TEST(XmodemReceive, SilentSenderIsNakedEveryTenSecondsThenCancelled) {
  // The starts are midnight, 10:59:55 and 23:59:55. The second wait crosses an hour after five
  // seconds; the third crosses midnight, where timeOfDay falls from 86399 to 0 and a plain
  // difference of two readings turns negative.
  for (long start : {0L, 10 * 3600L + 59 * 60 + 55, 23 * 3600L + 59 * 60 + 55}) {
    SCOPED_TRACE(start);
    ScriptedPeer peer;
    // The time of day is derived from the virtual clock, so both move together and the periods
    // pass without real waiting.
    peer.driver.timeOfDay = [&] {
      return (start + static_cast<long>(peer.clock.ticks() / secondTicks)) % 86400;
    };
    XmodemReceiver receiver(peer.driver);
    EXPECT_EQ(receiver.run(), ReceiveEnd::CancelledByReceiver);
    auto writes = peer.writes();
    auto ticks = peer.writeTicks();
    ASSERT_EQ(writes.size(), 12u);  // the opening NAK, one after the first wait, 9 more
    for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(writes[i], std::string(1, NAK));
    EXPECT_EQ(writes[11], cancelled);
    EXPECT_NEAR(ticks[1] / secondTicks, 0.8, 0.05);
    // The loop starts at 2 because the gap before write 1 is the short first wait checked above.
    // timeOfDay gives whole seconds, hence the tolerance of one second.
    for (std::size_t i = 2; i < 11; ++i)
      EXPECT_NEAR((ticks[i] - ticks[i - 1]) / secondTicks, 10, 1.0) << i;
    EXPECT_NEAR(ticks[11] / secondTicks, 100, 2);
  }
}

TEST(XmodemReceive, ASenderAnsweringLateIsTakenAtOnce) {
  ScriptedPeer peer({"", "", eot});  // both NAKs are missed; the block comes after 3 s
  peer.at(3 * secondTicks, numberedBlock(1));
  XmodemReceiver receiver(peer.driver);
  EXPECT_EQ(receiver.run(), ReceiveEnd::Complete);
  EXPECT_EQ(peer.line.written(), "\x15\x15\x06\x06");
  // Write 2 is the ACK of the late block. It must follow the arrival at 3 s, not the end of the
  // running ten-second period.
  EXPECT_LT(peer.writeTicks()[2] / secondTicks, 3.2);
}

TEST(XmodemReceive, CancelKeyCancelsInTheStartWaitAndAfterABlock) {
  for (int pressAt : {1, 2}) {
    SCOPED_TRACE(pressAt);
    ScriptedPeer peer({numberedBlock(1), numberedBlock(2), eot});
    int checks = 0;
    // The key reads as pressed at a single check, the first or the second, so the engine has to
    // act on that one answer.
    peer.driver.cancelKey = [&] { return ++checks == pressAt; };
    XmodemReceiver receiver(peer.driver);
    EXPECT_EQ(receiver.run(), ReceiveEnd::CancelledByReceiver);
    EXPECT_TRUE(peer.line.written().ends_with(cancelled));
    EXPECT_TRUE(hasLine(peer.driver, "***Cancelled by Receiver"));
  }
}

// A full disk unwinds the engine; the trap's cancel step ends it with CAN sent.
TEST(XmodemReceive, AFailedWriteIsContinuedAtTheCancelStep) {
  // Stands in for the driver with only the write replaced: it throws before anything is stored.
  struct FullDisk : XmodemDriver {
    using XmodemDriver::XmodemDriver;
    void writeRecord(std::int64_t, std::string_view) override { fail(code::diskFull, "write"); }
  };
  ScriptedPeer peer({numberedBlock(1)});
  // It shares the peer's clock, line and queue, so the scripted replies still reach the engine and
  // its bytes are still recorded.
  FullDisk disk(peer.clock, peer.line, peer.queue);
  XmodemReceiver receiver(disk);
  EXPECT_THROW(receiver.run(), Failure);
  EXPECT_EQ(receiver.cancel(), ReceiveEnd::CancelledByReceiver);
  // No ACK stands between the NAK and the cancel bytes: a block is acknowledged only after its
  // write succeeded, or the sender would go on believing it was stored.
  EXPECT_EQ(peer.line.written(), "\x15" + cancelled);
}

// A line error unwinds the engine mid-block; the trap's recovery step rejects the block.
TEST(XmodemReceive, ALineErrorRejectsTheBlockAndTheTransferGoesOn) {
  ScriptedPeer peer({"", numberedBlock(1), eot});
  // The block comes in two deliveries, 60 bytes and then the other 72, so that the failing second
  // read falls inside it. The opening NAK has an empty reply for this reason.
  peer.at(1, numberedBlock(1).substr(0, 60));
  peer.at(2, numberedBlock(1).substr(60));
  LineErrorOnSecondRead noisy(peer);
  XmodemReceiver receiver(noisy);
  EXPECT_THROW(receiver.run(), Failure);
  // Resuming uses the same receiver, which sends the second NAK and gets the block whole from the
  // script.
  EXPECT_EQ(receiver.resumeAfterLineError(), ReceiveEnd::Complete);
  EXPECT_EQ(peer.line.written(), "\x15\x15\x06\x06");
  EXPECT_EQ(noisy.received(), blockData(1));
}

}  // namespace
}  // namespace telvaro::test

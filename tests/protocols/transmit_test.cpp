// The sender on the virtual clock, against a scripted receiver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/failure.h"
#include "support/scripted_peer.h"
#include "protocols/xmodem.h"

namespace telvaro::test {
namespace {

using namespace std::string_literals;
using xmodem::CAN;

const std::string ack = "\x06", nak = "\x15", eot = "\x04", can = "\x18";
const std::string cancelled = std::string(xmodem::cancelBytes);

std::string file(std::size_t size) {
  std::string f;
  // 13 is odd, so any 256 bytes in a row within one page hold every byte value, control characters
  // included. The i / 256 term shifts each page by one: byte 0 is 0 and byte 256 is 1, so block 3
  // differs from block 1 and sending the wrong one shows.
  for (std::size_t i = 0; i < size; ++i) f += static_cast<char>((i * 13 + i / 256) & 0xFF);
  return f;
}
// Block n of `f` as the sender must put it on the line.
std::string blockOf(const std::string& f, std::int64_t n) {
  // Blocks count from 1. For block 2 of a 200-byte file the offset is 128 and substr returns the
  // 72 bytes left; buildBlock fills the rest. Block 256 gets number 0.
  return buildBlock(static_cast<std::uint8_t>(n % 256),
                    f.substr(static_cast<std::size_t>((n - 1) * 128), 128));
}

// `writes` and `ticks` run in parallel: ticks[i] is when writes[i] was sent. Everything is
// returned by value because the peer that recorded it ends with transmit().
struct Transmission {
  TransmitEnd end;
  std::vector<std::string> writes;
  std::vector<double> ticks;
  std::string screen;
};

// Sends `f` to a receiver that opens with `start` (one delivery a tick from tick 1) and
// answers the engine's writes with `replies`.
Transmission transmit(const std::string& f, std::vector<std::string> start,
                      std::vector<std::string> replies) {
  ScriptedPeer peer(std::move(replies));
  peer.driver.source = f;
  // The sender writes nothing until it is asked, so the start signals cannot be replies to a write
  // and are scheduled by time. The times are ticks, not seconds.
  for (std::size_t i = 0; i < start.size(); ++i) peer.at(1.0 + i, start[i]);
  XmodemSender sender(peer.driver);
  TransmitEnd end = sender.run();
  return {end, peer.writes(), peer.writeTicks(), peer.driver.screen()};
}

TEST(XmodemTransmit, CleanTwoBlockTransfer) {
  const std::string f = file(200);
  // 200 bytes make a full block and one of 72 bytes. The three ACKs answer block 1, block 2 and
  // the EOT.
  Transmission run = transmit(f, {nak}, {ack, ack, ack});
  EXPECT_EQ(run.end, TransmitEnd::Complete);
  EXPECT_EQ(run.writes, (std::vector<std::string>{blockOf(f, 1), blockOf(f, 2), eot}));
  EXPECT_EQ(run.screen,
            "===TRANSMIT FILE WITH XMODEM===\n\n***Holding for Start...\n"
            "Sending Block # 1 - verified \nSending Block # 2 - verified \n"
            "***Sending End Marker - verified \n");
  // The last block holds the file's last 72 bytes and NUL after them.
  EXPECT_EQ(run.writes[1].substr(3, 128), f.substr(128) + std::string(56, '\0'));
}

TEST(XmodemTransmit, RepliesAndSilences) {
  const std::string one = file(100);
  const std::string b1 = blockOf(one, 1);
  // Seven copies: the first sending and six re-sends. Six NAKs, counted twice each, bring the
  // count to 12, the limit; the arrival of the seventh makes 13 and cancels before another
  // re-send.
  const std::vector<std::string> sixResends(7, b1);
  struct Case {
    const char* what;
    std::vector<std::string> start;
    std::vector<std::string> replies;  // the receiver's answer to each write
    std::vector<std::string> writes;
    TransmitEnd end;
    // Searched for anywhere in the screen text, line breaks included, so one entry can also fix
    // the order of neighbouring lines.
    std::string shows;  // on the screen
    bool emptyFile = false;
  };
  std::vector<std::string> sevenNaks(7, nak);
  std::vector<std::string> sixResendsThenCancel(sixResends);
  sixResendsThenCancel.push_back(cancelled);
  // After the end marker each NAK counts once and repeats it: twelve are answered, the
  // thirteenth is past the limit.
  std::vector<std::string> twelveNaksThenAck = {ack};
  twelveNaksThenAck.insert(twelveNaksThenAck.end(), 12, nak);
  twelveNaksThenAck.push_back(ack);
  std::vector<std::string> thirteenNaks = {ack};
  thirteenNaks.insert(thirteenNaks.end(), 13, nak);
  // The first EOT and twelve repeats of it make thirteen. Both end-marker cases expect these same
  // writes; they differ in whether the last EOT draws an ACK or a thirteenth NAK, which adds the
  // cancel bytes.
  std::vector<std::string> blockAndThirteenEots = {b1};
  blockAndThirteenEots.insert(blockAndThirteenEots.end(), 13, eot);
  std::vector<std::string> thenCancel = blockAndThirteenEots;
  thenCancel.push_back(cancelled);
  // An empty reply leaves that write unanswered, so the engine waits out its period on the virtual
  // clock. An ACK must come alone to count: with a CR after it the block is sent again. A CAN also
  // counts at the head of a burst, and the sender then writes nothing more.
  const Case cases[] = {
      {"C and junk skipped",
       {"C", "x\x06", nak},
       {ack, ack},
       {b1, eot},
       TransmitEnd::Complete,
       "***Holding for Start...\n***Receiver asks for CRC, not spoken here: set it to checksum\n"
       "Sending Block # 1 - verified"},
      {"NAK re-sends",
       {nak},
       {nak, ack, ack},
       {b1, b1, eot},
       TransmitEnd::Complete,
       "Sending Block # 1 \n***Re-sending block...- verified \n"},
      {"silence re-sends",
       {nak},
       {"", ack, ack},
       {b1, b1, eot},
       TransmitEnd::Complete,
       "***Re-sending block..."},
      {"ACK with CR is no ACK",
       {nak},
       {ack + "\r", ack, ack},
       {b1, b1, eot},
       TransmitEnd::Complete,
       "***Re-sending block..."},
      {"NAK after EOT repeats EOT",
       {nak},
       {ack, nak, ack},
       {b1, eot, eot},
       TransmitEnd::Complete,
       "***Sending End Marker ***Sending End Marker - verified "},
      {"CAN at the start",
       {can},
       {},
       {},
       TransmitEnd::CancelledByReceiver,
       "\n***Cancelled by Receiver"},
      {"CAN reply",
       {nak},
       {can},
       {b1},
       TransmitEnd::CancelledByReceiver,
       "***Cancelled by Receiver"},
      {"CAN burst reply",
       {nak},
       {std::string(10, CAN) + std::string(10, '\b')},
       {b1},
       TransmitEnd::CancelledByReceiver,
       "***Cancelled by Receiver"},
      // A NAK counts on arrival and again in the re-send: the seventh cancels.
      {"seventh NAK cancels",
       {nak},
       sevenNaks,
       sixResendsThenCancel,
       TransmitEnd::CancelledByTransmitter,
       "\n***Cancelled by Transmitter"},
      {"twelve NAKs of the end marker, each answered by it again",
       {nak},
       twelveNaksThenAck,
       blockAndThirteenEots,
       TransmitEnd::Complete,
       "***Sending End Marker - verified "},
      {"the thirteenth NAK of the end marker cancels",
       {nak},
       thirteenNaks,
       thenCancel,
       TransmitEnd::CancelledByTransmitter,
       "***Sending End Marker \n***Cancelled by Transmitter"},
      {"empty file is EOT alone",
       {nak},
       {ack},
       {eot},
       TransmitEnd::Complete,
       "***Holding for Start...\n***Sending End Marker - verified \n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Transmission run = transmit(c.emptyFile ? "" : one, c.start, c.replies);
    EXPECT_EQ(run.end, c.end);
    // The full list is compared, so one re-send too many or too few fails even when the transfer
    // ends as expected.
    EXPECT_EQ(run.writes, c.writes);
    EXPECT_NE(run.screen.find(c.shows), std::string::npos) << run.screen;
  }
}

TEST(XmodemTransmit, SilenceAfterABlockReSendsEveryTenSecondsAndTheThirteenthCancels) {
  const std::string one = file(1);
  // No replies at all: after the NAK that starts it, the sender hears nothing. Silence counts
  // once, unlike a NAK, so twelve re-sends fit within the limit where NAKs allow six.
  Transmission run = transmit(one, {nak}, {});
  EXPECT_EQ(run.end, TransmitEnd::CancelledByTransmitter);
  ASSERT_EQ(run.writes.size(), 14u);  // the block, 12 re-sends, the cancel
  EXPECT_EQ(run.writes.back(), cancelled);
  // The loop stops before index 13, the cancel, and checks only the gaps between sendings of the
  // block.
  for (std::size_t i = 1; i < 13; ++i)
    EXPECT_NEAR((run.ticks[i] - run.ticks[i - 1]) / secondTicks, 10, 1.0) << i;
}

TEST(XmodemTransmit, AnEndMarkerNeverAnsweredEndsUnacknowledged) {
  const std::string one = file(1);
  Transmission run = transmit(one, {nak}, {ack});
  EXPECT_EQ(run.end, TransmitEnd::NotAcknowledged);
  // No cancel bytes follow the ten markers. The data was acknowledged, so the end is reported as
  // NotAcknowledged and not as cancelled.
  ASSERT_EQ(run.writes.size(), 11u);  // the block and ten end markers
  for (std::size_t i = 1; i < 11; ++i) EXPECT_EQ(run.writes[i], eot);
  // From the first marker (index 1) to the tenth there are nine gaps of ten seconds.
  EXPECT_NEAR((run.ticks.back() - run.ticks[1]) / secondTicks, 90, 5);
  EXPECT_TRUE(run.screen.ends_with("\n***End Marker not acknowledged")) << run.screen;
}

TEST(XmodemTransmit, NoStartSignalCancelsAfterTenPeriods) {
  ScriptedPeer peer;
  peer.driver.source = file(10);
  XmodemSender sender(peer.driver);
  EXPECT_EQ(sender.run(), TransmitEnd::CancelledByTransmitter);
  // The cancel is the only write: without a start signal no block goes out.
  EXPECT_EQ(peer.writes(), std::vector<std::string>{cancelled});
  EXPECT_NEAR(peer.writeTicks()[0] / secondTicks, 100, 2);
}

TEST(XmodemTransmit, BlockSizesAndTheWrapOfTheBlockNumber) {
  // Sizes around the block limit: 128 and 256 fill their blocks and must not be followed by an
  // empty one, while 257 needs a third block with 1 data byte and 127 NULs.
  for (std::size_t size : {128u, 256u, 257u}) {
    SCOPED_TRACE(size);
    const std::string f = file(size);
    // Five ACKs cover the longest run, three blocks and the EOT; the spare ones stay unused.
    Transmission run = transmit(f, {nak}, std::vector<std::string>(5, ack));
    const std::size_t blocks = (size + 127) / 128;
    ASSERT_EQ(run.writes.size(), blocks + 1);
    std::string sent;
    for (std::size_t i = 0; i < blocks; ++i) sent += run.writes[i].substr(3, 128);
    EXPECT_EQ(sent, f + std::string(blocks * 128 - size, '\0'));
  }
  const std::string big = file(257 * 128);
  // 257 blocks and the EOT make the 258 writes expected below.
  Transmission run = transmit(big, {nak}, std::vector<std::string>(300, ack));
  EXPECT_EQ(run.end, TransmitEnd::Complete);
  ASSERT_EQ(run.writes.size(), 258u);
  // The number wraps to 0, with complement 0xFF. The s suffix is needed because of the NUL inside:
  // as a plain C string the literal would end after \x01.
  EXPECT_EQ(run.writes[255].substr(0, 3), "\x01\x00\xFF"s);  // block 256
  EXPECT_EQ(run.writes[256].substr(0, 3), "\x01\x01\xFE"s);
  // The screen shows the running number 256, not the 0 sent in the block.
  EXPECT_NE(run.screen.find("Sending Block # 256 - verified"), std::string::npos);
}

TEST(XmodemTransmit, CancelKeySendsCanInTheStartWaitAndMidFile) {
  // The first check of the key falls before the NAK at 1.6 s, so the cancel is the only write. The
  // third comes once block 1 is out and unanswered, so the cancel is the second write. Moving the
  // NAK can shift which check falls where.
  for (int pressAt : {1, 3}) {
    SCOPED_TRACE(pressAt);
    ScriptedPeer peer({"", "", ""});  // the blocks go unanswered
    peer.driver.source = file(1000);
    peer.at(1.6 * secondTicks, nak);
    int checks = 0;
    peer.driver.cancelKey = [&] { return ++checks == pressAt; };
    XmodemSender sender(peer.driver);
    EXPECT_EQ(sender.run(), TransmitEnd::CancelledByTransmitter);
    EXPECT_EQ(peer.writes().size(), pressAt == 1 ? 1u : 2u);
    EXPECT_EQ(peer.writes().back(), cancelled);
  }
}

TEST(XmodemTransmit, ALineErrorInTheReplyReSendsTheBlock) {
  const std::string one = file(5);
  ScriptedPeer peer({ack, ack, ack});  // the first ACK is lost in the error
  peer.at(1, nak);
  LineErrorOnSecondRead noisy(peer);
  // The engine reads the file from the driver it was given, so the source is set on `noisy` and
  // not on peer.driver.
  noisy.source = one;
  XmodemSender sender(noisy);
  EXPECT_THROW(sender.run(), Failure);
  EXPECT_EQ(sender.resumeAfterLineError(), TransmitEnd::Complete);
  // After the error the sender cannot know whether block 1 arrived, so it sends it again rather
  // than going on; a receiver that already has it acknowledges the repeat without writing it
  // twice. The three writes use up the three ACKs.
  EXPECT_EQ(peer.writes(), (std::vector<std::string>{blockOf(one, 1), blockOf(one, 1), eot}));
}

}  // namespace
}  // namespace telvaro::test

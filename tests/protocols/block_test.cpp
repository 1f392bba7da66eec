// The block codec: what goes on the line, and the verdict on every kind of received buffer.
#include <gtest/gtest.h>

#include <string>

#include "protocols/xmodem.h"

namespace telvaro {
namespace {

using namespace std::string_literals;
using xmodem::CAN;

// Fills one block exactly. The step 11 is odd, so the 128 bytes all differ; the seed moves the
// start, as seed 5 begins with 185, 196.
std::string pattern(int seed) {
  std::string data;
  for (int i = 0; i < 128; ++i) data += static_cast<char>((seed * 37 + i * 11) & 0xFF);
  return data;
}

TEST(XmodemBlock, IsHeaderDataFilledWithNulAndChecksum) {
  // The literal ends before the A because a hex escape takes in every hex digit that follows. The
  // 127 NULs add nothing to the sum, so the checksum is the one data byte itself.
  std::string expected = "\x01\x01\xFE"s + "A" + std::string(127, '\0') + "A";
  EXPECT_EQ(buildBlock(1, "A"), expected);

  std::string full(128, '\xFF');
  std::string block = buildBlock(0, full);
  ASSERT_EQ(block.size(), 132u);
  EXPECT_EQ(block.substr(0, 3), "\x01\x00\xFF"s);  // block 256 is numbered 0
  // 32640 is 127 * 256 + 128, so 128 is left. Without the cast a signed char would read as -128.
  EXPECT_EQ(static_cast<unsigned char>(block[131]), (128 * 255) % 256);
}

TEST(XmodemBlock, VerdictOnEveryKindOfBuffer) {
  const std::string good = buildBlock(5, pattern(5));
  std::string badSum = good;
  badSum[131] ^= 1;
  std::string badData = good;
  // Data byte 67: flipping its top bit moves the sum by 128, which never vanishes modulo 256.
  badData[70] ^= 0x80;
  std::string badComplement = good;
  badComplement[2] = static_cast<char>(0xF8);  // shares no bit with 5 but is not 250
  // A block that lost its last data byte, where that byte equals the complement: read as
  // a block whose SOH was lost, its sum would match and a corrupt block would be taken.
  std::string lastIsComplement = pattern(5);
  lastIsComplement[127] = static_cast<char>(250);
  std::string dropped = buildBlock(5, lastIsComplement);
  // The checksum moves up to index 130. Read as number 1, complement 5 and data from the 250 on,
  // the 128 data bytes would add up to that same checksum.
  dropped.erase(130, 1);
  std::string noSoh = good;
  noSoh[0] = 'X';

  struct Case {
    const char* what;
    std::string buffer;
    std::uint8_t expected;
    BlockVerdict verdict;
  };
  // A repeat carries the number just before the expected one, modulo 256: 4 for 5, 255 for 0, 0
  // for 1.
  const Case cases[] = {
      {"good", good, 5, BlockVerdict::Accept},
      {"first block", buildBlock(1, pattern(1)), 1, BlockVerdict::Accept},
      {"nothing", "", 5, BlockVerdict::Timeout},
      {"EOT", "\x04", 5, BlockVerdict::EndOfFile},
      {"EOT and more", "\x04\x04", 5, BlockVerdict::Short},
      {"CAN", "\x18", 5, BlockVerdict::Cancel},
      {"CAN burst", std::string(10, CAN) + std::string(10, '\b'), 5, BlockVerdict::Cancel},
      {"CAN and noise", "\x18x", 5, BlockVerdict::Short},
      {"133 bytes", good + "x", 5, BlockVerdict::Long},
      {"131 bytes, sum matching by chance", dropped, 5, BlockVerdict::Short},
      {"131 bytes without SOH", good.substr(1), 5, BlockVerdict::Short},
      {"100 bytes", good.substr(0, 100), 5, BlockVerdict::Short},
      {"no SOH", noSoh, 5, BlockVerdict::HeaderError},
      {"header bits", "\x01\x03\x03"s + std::string(129, 'a'), 3, BlockVerdict::HeaderError},
      {"checksum", badSum, 5, BlockVerdict::ChecksumError},
      {"data bit", badData, 5, BlockVerdict::ChecksumError},
      {"complement", badComplement, 5, BlockVerdict::ComplementError},
      {"ahead", buildBlock(7, pattern(7)), 5, BlockVerdict::NumberError},
      {"repeat", buildBlock(4, pattern(4)), 5, BlockVerdict::Repeat},
      {"repeat of 255 after the wrap", buildBlock(255, pattern(1)), 0, BlockVerdict::Repeat},
      {"damaged repeat",
       [&] {
         std::string b = buildBlock(4, pattern(4));
         // With a wrong checksum the block must count as damaged, though its number alone would
         // make it a repeat.
         b[131] ^= 2;
         return b;
       }(),
       5, BlockVerdict::ChecksumError},
      {"block 0 at the start", buildBlock(0, pattern(0)), 1, BlockVerdict::Repeat},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluateBuffer(c.buffer, c.expected), c.verdict) << c.what;
}

TEST(XmodemBlock, CancelReplies) {
  EXPECT_TRUE(isCancel("\x18"));
  EXPECT_TRUE(isCancel("\x18\x18"));
  // An ACK before the CANs and backspaces after them do not hide a cancel, but an ACK after the
  // CAN does.
  EXPECT_TRUE(isCancel("\x06\x18\x18\x18\b\b"));
  EXPECT_FALSE(isCancel("\x18\x06"));
  EXPECT_FALSE(isCancel("\x06"));
  EXPECT_FALSE(isCancel(""));
}

}  // namespace
}  // namespace telvaro

// The family's codec: CRC-16, blocks of both sizes and checks, the verdict on received
// buffers, block 0 both ways, and the block counts row 25 shows.
#include <gtest/gtest.h>

#include <string>

#include "protocols/xmodem_family.h"
#include "support/xmodem_driver.h"

namespace telvaro {
namespace {

using namespace std::string_literals;

// The index wraps at 256, so 1024 bytes are four rounds of 0 to 255 and 128 bytes stop at 127.
std::string everyByte(std::size_t size) {
  std::string data;
  for (std::size_t i = 0; i < size; ++i) data += static_cast<char>(i & 0xFF);
  return data;
}

TEST(FamilyBlock, CrcIsXmodemsCcittWithInitialZero) {
  // 0x31C3 is the published check value of this CRC for these nine digits. A CRC starting at zero
  // stays zero over NUL bytes, hence the 0 two lines below.
  EXPECT_EQ(crc16("123456789"), 0x31C3);
  EXPECT_EQ(crc16(""), 0);
  EXPECT_EQ(crc16(std::string(1, '\0')), 0);
  // Carried on over parts, as over the whole.
  const std::string data = everyByte(1024);
  // The second argument is the CRC so far: the first 600 bytes give the start value for the other
  // 424.
  EXPECT_EQ(crc16(data.substr(600), crc16(data.substr(0, 600))), crc16(data));
  // Eight bytes a step give what the polynomial does bit by bit, at every length and start.
  const auto bitwise = [](std::string_view bytes, std::uint16_t crc) {
    for (const char c : bytes) {
      // The byte enters at the top, since the bits are taken highest first.
      crc = static_cast<std::uint16_t>(crc ^ (static_cast<std::uint8_t>(c) << 8));
      // Each step shifts the top bit out and, if it was set, folds the polynomial in; the cast
      // drops bit 16. From 0x8000 one step gives 0x1021, from 0x0001 it gives 0x0002.
      for (int bit = 0; bit < 8; ++bit)
        crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
  };
  const std::string random = test::randomBytes(1100, 5);
  // Lengths on both sides of a multiple of eight reach the eight-byte steps and the bytes left
  // over: 7 has no full step, 8 has nothing over, 17 has one over and 1100 has four.
  for (std::size_t length : {1, 7, 8, 9, 15, 16, 17, 63, 128, 1024, 1100})
    for (std::uint16_t start : {0x0000, 0x1D0F, 0xFFFF}) {
      SCOPED_TRACE(std::to_string(length) + " from " + std::to_string(start));
      // A view into the random string, which has to outlive it; no bytes are copied.
      const std::string_view part = std::string_view(random).substr(0, length);
      EXPECT_EQ(crc16(part, start), bitwise(part, start));
    }
}

TEST(FamilyBlock, BlocksOfBothSizesAndChecks) {
  // 3 header bytes, 128 of data and 2 of CRC make 133. Unlike the plain codec, which fills with
  // NUL, this one fills with SUB.
  const std::string crcBlock = buildFamilyBlock(1, "A", 128, BlockCheck::Crc);
  ASSERT_EQ(crcBlock.size(), 133u);
  // Split in two so that the A is not read as a further digit of the escape before it.
  EXPECT_EQ(crcBlock.substr(0, 4),
            "\x01\x01\xFE"
            "A"s);
  EXPECT_EQ(crcBlock.substr(4, 127), std::string(127, '\x1A'));
  // The CRC covers the 128 data bytes with their filling, but not the three header bytes. It goes
  // out high byte first.
  const std::uint16_t crc = crc16(crcBlock.substr(3, 128));
  EXPECT_EQ(static_cast<std::uint8_t>(crcBlock[131]), crc >> 8);
  EXPECT_EQ(static_cast<std::uint8_t>(crcBlock[132]), crc & 0xFF);

  // A 1K block starts with 0x02 instead of 0x01. With a one-byte checksum it takes 3 + 1024 + 1 =
  // 1028 bytes.
  const std::string large = buildFamilyBlock(0, everyByte(1024), 1024, BlockCheck::Checksum);
  ASSERT_EQ(large.size(), 1028u);
  EXPECT_EQ(large.substr(0, 3), "\x02\x00\xFF"s);
  EXPECT_EQ(static_cast<std::uint8_t>(large[1027]), blockChecksum(everyByte(1024)));
  EXPECT_EQ(familyBlockLength(large, BlockCheck::Checksum), 1028u);
  // The first byte and the kind of check settle the length, so it is known before the rest has
  // come: 3 + 1024 + 2 = 1029. EOT begins no block and gives 0.
  EXPECT_EQ(familyBlockLength("\x02", BlockCheck::Crc), 1029u);
  EXPECT_EQ(familyBlockLength("\x01", BlockCheck::Crc), 133u);
  EXPECT_EQ(familyBlockLength("\x04", BlockCheck::Crc), 0u);
}

TEST(FamilyBlock, VerdictOnEveryKindOfBuffer) {
  const std::string good = buildFamilyBlock(5, everyByte(128), 128, BlockCheck::Crc);
  const std::string large = buildFamilyBlock(5, everyByte(1024), 1024, BlockCheck::Crc);
  std::string badCrc = good, badData = large, badComplement = good, badNumber = good;
  badCrc[132] ^= 1;
  badData[500] ^= 0x80;
  // The header is outside the CRC, so the check still matches and the complement alone (0 where
  // 250 belongs) decides the verdict.
  badComplement[2] = 0;
  // Number and complement agree with each other (9 and 246) and the CRC still holds, so what is
  // left to object to is that 5 was expected.
  badNumber[1] = 9;
  badNumber[2] = static_cast<char>(255 - 9);

  struct Case {
    const char* what;
    std::string buffer;
    BlockCheck check;
    FamilyVerdict verdict;
  };
  // Length is judged by the check in force: the same 133 bytes are a whole CRC block but one byte
  // too long with a checksum, and 132 bytes are one too few for CRC. Cancelling takes two CANs
  // here; a single one is a header error.
  const Case cases[] = {
      {"good", good, BlockCheck::Crc, FamilyVerdict::Accept},
      {"good 1K", large, BlockCheck::Crc, FamilyVerdict::Accept},
      {"good checksum", buildFamilyBlock(5, "x", 128, BlockCheck::Checksum), BlockCheck::Checksum,
       FamilyVerdict::Accept},
      {"nothing", "", BlockCheck::Crc, FamilyVerdict::Timeout},
      {"EOT", "\x04", BlockCheck::Crc, FamilyVerdict::EndOfFile},
      {"CAN CAN", "\x18\x18", BlockCheck::Crc, FamilyVerdict::Cancel},
      {"one CAN is noise", "\x18", BlockCheck::Crc, FamilyVerdict::HeaderError},
      {"no SOH", "X" + good.substr(1), BlockCheck::Crc, FamilyVerdict::HeaderError},
      {"a byte lost", good.substr(0, 132), BlockCheck::Crc, FamilyVerdict::Short},
      {"a byte more", good + "x", BlockCheck::Crc, FamilyVerdict::Long},
      {"CRC block taken as checksum", good, BlockCheck::Checksum, FamilyVerdict::Long},
      {"checksum block taken as CRC", good.substr(0, 132), BlockCheck::Crc, FamilyVerdict::Short},
      {"two blocks at once", good + good, BlockCheck::Crc, FamilyVerdict::Long},
      {"CRC wrong", badCrc, BlockCheck::Crc, FamilyVerdict::CheckError},
      {"1K data damaged", badData, BlockCheck::Crc, FamilyVerdict::CheckError},
      {"complement", badComplement, BlockCheck::Crc, FamilyVerdict::ComplementError},
      {"number", badNumber, BlockCheck::Crc, FamilyVerdict::NumberError},
      {"repeat", buildFamilyBlock(4, "r", 128, BlockCheck::Crc), BlockCheck::Crc,
       FamilyVerdict::Repeat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FamilyBlock block = evaluateFamilyBuffer(c.buffer, 5, c.check);
    EXPECT_EQ(block.verdict, c.verdict);
    if (c.verdict == FamilyVerdict::Accept) {
      EXPECT_EQ(block.data.size(), c.buffer[0] == '\x02' ? 1024u : 128u);
    }
  }
  // Block 0 after block 255 is expected as 0 and 255 is then a repeat.
  EXPECT_EQ(
      evaluateFamilyBuffer(buildFamilyBlock(255, "", 128, BlockCheck::Crc), 0, BlockCheck::Crc)
          .verdict,
      FamilyVerdict::Repeat);
}

TEST(FamilyBlock, BatchHeaderBothWays) {
  // The name goes out in lower case, the size in decimal and the time in octal, so 0755 appears as
  // 755.
  const std::string data = buildBatchHeader({"Report.TXT", 1025, 0755});
  ASSERT_EQ(data.size(), 128u);
  // 10 for the name, 1 NUL, 8 for the two numbers and 1 NUL make 20. The literal is split because
  // \0 followed by 10 would be read as the octal escape \010.
  EXPECT_EQ(data.substr(0, 20),
            "report.txt\0"
            "1025 755\0"s);
  EXPECT_EQ(data.substr(20), std::string(108, '\0'));
  // Nothing after the name but the end of the batch.
  EXPECT_EQ(buildBatchHeader({}), std::string(128, '\0'));
  // A name too long for 128 bytes takes a 1K block 0.
  EXPECT_EQ(buildBatchHeader({std::string(200, 'a'), 1, 1}).size(), 1024u);

  struct Case {
    const char* what;
    std::string data;
    std::optional<BatchFile> file;
  };
  // A field that is missing or not a number gives -1 and does not spoil the next: in "x 17" the
  // size is -1 and the time is octal 17, which is 15. An empty name gives no file at all, the end
  // of the batch.
  const Case cases[] = {
      {"ours", data, BatchFile{"report.txt", 1025, 0755}},
      // What lrzsz's sb sends: mode, serial number, files and bytes left after the time.
      {"sb",
       "data.bin\0"
       "1025 14723417063 100644 0 1 1025\0"s,
       BatchFile{"data.bin", 1025, 014723417063}},
      {"name only", "a\0"s, BatchFile{"a", -1, -1}},
      {"size only",
       "a\0"
       "12"s,
       BatchFile{"a", 12, -1}},
      {"no NUL after the name", "name", BatchFile{"name", -1, -1}},
      {"size not a number",
       "a\0"
       "x 17\0"s,
       BatchFile{"a", -1, 15}},
      {"empty", std::string(128, '\0'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<BatchFile> file = parseBatchHeader(c.data);
    // Must stop the test on a mismatch, because the lines below look into both optionals.
    ASSERT_EQ(file.has_value(), c.file.has_value());
    if (!file) continue;
    EXPECT_EQ(file->name, c.file->name);
    EXPECT_EQ(file->size, c.file->size);
    EXPECT_EQ(file->mtime, c.file->mtime);
  }
}

TEST(FamilyBlock, BlockCountsForRow25) {
  struct Case {
    std::int64_t length, crc, oneK;
  };
  // CRC blocks are the length over 128, rounded up. 1K blocks are used for full 1024 bytes and the
  // tail goes in 128-byte ones: 1023 takes 8, and 2048 + 129 takes 2 + 2 = 4. YMODEM's block 0 is
  // not counted, as length 0 gives 0.
  const Case cases[] = {{0, 0, 0},    {1, 1, 1},    {128, 1, 1},  {129, 2, 2},
                        {1023, 8, 8}, {1024, 8, 1}, {1025, 9, 2}, {2048 + 129, 18, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(familyBlockCount(XmodemVariant::Crc, c.length), c.crc);
    EXPECT_EQ(familyBlockCount(XmodemVariant::OneK, c.length), c.oneK);
    EXPECT_EQ(familyBlockCount(XmodemVariant::Ymodem, c.length), c.oneK);
  }
}

}  // namespace
}  // namespace telvaro

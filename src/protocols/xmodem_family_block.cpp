// The family's pure pieces: CRC-16, blocks of either size and check, block 0, and the
// seam's default data access over 128-byte records.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string>

#include "protocols/xmodem_family.h"

namespace telvaro {

using namespace xmodem;

namespace {

// tables[k][x]: the CRC of byte x followed by k zero bytes, so that eight bytes go in one
// step (a 1K block's CRC is on every block's way out and in).
constexpr std::array<std::array<std::uint16_t, 256>, 8> crcTables = [] {
  // Built at compile time. Each later table is made from the one before it, so the order of the
  // two loops matters.
  std::array<std::array<std::uint16_t, 256>, 8> tables{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    // Bits shifted past bit 15 are never tested again and fall away in the cast. For i = 1, seven
    // shifts give 0x8000, the eighth gives 0x11021, and 0x1021 is stored.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    tables[0][i] = static_cast<std::uint16_t>(crc);
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (unsigned i = 0; i < 256; ++i) {
      const std::uint16_t before = tables[k - 1][i];
      // Feeds one more zero byte to the CRC in the table before. tables[1][1] starts from 0x1021:
      // 0x2100 ^ tables[0][0x10], which is 0x1231, gives 0x3331.
      tables[k][i] = static_cast<std::uint16_t>((before << 8) ^ tables[0][before >> 8]);
    }
  return tables;
}();
constexpr const std::array<std::uint16_t, 256>& crcTable = crcTables[0];

// Without the cast a signed char of 0xFF would count as -1 and break the number and complement
// sum.
std::uint8_t byteAt(std::string_view s, std::size_t i) {
  return static_cast<std::uint8_t>(s[i]);
}

std::size_t checkSize(BlockCheck check) {
  return check == BlockCheck::Crc ? 2 : 1;
}

// The CRC goes high byte first. The length returned must agree with checkSize, which
// evaluateFamilyBuffer uses to find where the data ends.
std::string checkBytes(std::string_view data, BlockCheck check) {
  if (check == BlockCheck::Checksum) return std::string(1, static_cast<char>(blockChecksum(data)));
  const std::uint16_t crc = crc16(data);
  return {static_cast<char>(crc >> 8), static_cast<char>(crc & 0xFF)};
}

// A decimal or octal field of block 0; -1 when it holds no digit.
std::int64_t numberField(std::string_view field, int base) {
  std::int64_t value = -1;
  // Parsing stops at the first character that is no digit of the base. An overflow comes back as
  // an error, and a negative number is turned into -1 too.
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value, base);
  (void)end;
  return error == std::errc() && value >= 0 ? value : -1;
}

}  // namespace

// The CRC passed in is the running value, so data can be fed in pieces with the same result as in
// one go.
std::uint16_t crc16(std::string_view data, std::uint16_t crc) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
  std::size_t n = data.size();
  const auto& t = crcTables;
  // The running CRC is folded into the first two bytes; each byte then uses the table for the
  // number of bytes after it, seven for p[0] and none for p[7].
  for (; n >= 8; p += 8, n -= 8)
    crc = static_cast<std::uint16_t>(t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^
                                     t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^
                                     t[1][p[6]] ^ t[0][p[7]]);
  for (; n > 0; ++p, --n)
    crc = static_cast<std::uint16_t>((crc << 8) ^ crcTable[((crc >> 8) ^ *p) & 0xFF]);
  return crc;
}

std::string_view variantName(XmodemVariant variant) {
  switch (variant) {
    case XmodemVariant::Crc:
      return "XMODEM-CRC";
    case XmodemVariant::OneK:
      return "XMODEM-1K";
    case XmodemVariant::Ymodem:
      return "YMODEM";
    case XmodemVariant::YmodemG:
      return "YMODEM-G";
  }
  return "XMODEM";
}

bool isBatch(XmodemVariant variant) {
  return variant == XmodemVariant::Ymodem || variant == XmodemVariant::YmodemG;
}

// Data beyond size is cut and shorter data is filled with SUB. Number 5 goes out as 5 and 250.
std::string buildFamilyBlock(std::uint8_t number, std::string_view data, std::size_t size,
                             BlockCheck check) {
  std::string block;
  block.reserve(3 + size + 2);
  block += size == largeDataSize ? STX : SOH;
  block += static_cast<char>(number);
  block += static_cast<char>(255 - number);
  block += data.substr(0, size);
  // The padding must be in place before the check is taken, since the check covers it but not the
  // three header bytes.
  block.resize(3 + size, SUB);
  block += checkBytes(std::string_view(block).substr(3), check);
  return block;
}

// 0 means either nothing received or an unknown first byte; assemble() tests for an empty buffer
// to tell them apart. With a CRC the lengths are 133 and 1029.
std::size_t familyBlockLength(std::string_view buffer, BlockCheck check) {
  if (buffer.empty()) return 0;
  if (buffer[0] == SOH) return 3 + dataSize + checkSize(check);
  if (buffer[0] == STX) return 3 + largeDataSize + checkSize(check);
  return 0;
}

// The data returned is a view into the buffer, so it must be used before the buffer is cleared or
// refilled.
FamilyBlock evaluateFamilyBuffer(std::string_view buffer, std::uint8_t expected, BlockCheck check) {
  if (buffer.empty()) return {FamilyVerdict::Timeout, {}};
  if (buffer == std::string_view(&EOT, 1)) return {FamilyVerdict::EndOfFile, {}};
  if (buffer.starts_with("\x18\x18")) return {FamilyVerdict::Cancel, {}};
  const std::size_t length = familyBlockLength(buffer, check);
  if (length == 0) return {FamilyVerdict::HeaderError, {}};
  if (buffer.size() > length) return {FamilyVerdict::Long, {}};
  if (buffer.size() < length) return {FamilyVerdict::Short, {}};
  const std::uint8_t number = byteAt(buffer, 1);
  if (number + byteAt(buffer, 2) != 255) return {FamilyVerdict::ComplementError, {}};
  // A repeat is checked as fully as a new block, so a damaged one is sent again.
  const bool previous = number == static_cast<std::uint8_t>(expected - 1);
  // The cast above wraps, so when 0 is expected after block 255, a second 255 counts as the
  // repeat.
  if (number != expected && !previous) return {FamilyVerdict::NumberError, {}};
  const std::string_view data = buffer.substr(3, length - 3 - checkSize(check));
  if (checkBytes(data, check) != buffer.substr(length - checkSize(check)))
    return {FamilyVerdict::CheckError, {}};
  return {previous ? FamilyVerdict::Repeat : FamilyVerdict::Accept, data};
}

// An empty name gives a block of zeros only, which parseBatchHeader reads as the end of the batch.
std::string buildBatchHeader(const BatchFile& file) {
  std::string data;
  for (char c : file.name) data += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!data.empty()) {
    data += '\0';
    // The fields are told apart by position alone, so the time is written only after a size; by
    // itself it would be read as the size.
    if (file.size >= 0) {
      data += std::to_string(file.size);
      if (file.mtime >= 0) {
        char octal[24];
        const auto result = std::to_chars(octal, octal + sizeof octal, file.mtime, 8);
        data += ' ';
        data.append(octal, result.ptr);
      }
    }
  }
  // Text of 127 bytes still fits the small block; 128 bytes take the large one, so a zero follows
  // the last field.
  data.resize(data.size() < dataSize ? dataSize : largeDataSize, '\0');
  return data;
}

std::optional<BatchFile> parseBatchHeader(std::string_view data) {
  const std::size_t nameEnd = std::min(data.find('\0'), data.size());
  if (nameEnd == 0) return std::nullopt;
  BatchFile file;
  file.name = std::string(data.substr(0, nameEnd));
  // When no zero ends the name, substr(nameEnd + 1) would start past the end and throw.
  std::string_view rest = nameEnd < data.size() ? data.substr(nameEnd + 1) : std::string_view();
  rest = rest.substr(0, std::min(rest.find('\0'), rest.size()));
  // Fields separated by blanks: the size in decimal, the time in octal, then what the
  // sender adds (its mode, a serial number), which is not needed here.
  auto field = [&rest] {
    // Each call takes its field off the front of rest. Once rest is used up the field is empty,
    // and numberField makes it -1.
    const std::size_t start = std::min(rest.find_first_not_of(' '), rest.size());
    const std::size_t end = std::min(rest.find(' ', start), rest.size());
    std::string_view f = rest.substr(start, end - start);
    rest.remove_prefix(end);
    return f;
  };
  // These two calls must stay in this order. "300 17" gives size 300 and time 15, as 17 is octal.
  file.size = numberField(field(), 10);
  file.mtime = numberField(field(), 8);
  return file;
}

std::int64_t familyBlockCount(XmodemVariant variant, std::int64_t length) {
  const auto small = static_cast<std::int64_t>(dataSize);
  const auto large = static_cast<std::int64_t>(largeDataSize);
  if (variant == XmodemVariant::Crc) return (length + small - 1) / small;
  // Follows blockSizeAt: whole 1K blocks first, then 128-byte ones. 2500 bytes make 2 + 4 = 6
  // blocks, against 20 with XMODEM-CRC.
  return length / large + (length % large + small - 1) / small;
}

void FamilySeam::writeData(std::int64_t offset, std::string_view data) {
  // Records count from 1, so offset 1024 is record 9. The offset must be a multiple of 128, as the
  // division drops any remainder.
  std::int64_t record = offset / static_cast<std::int64_t>(dataSize) + 1;
  for (std::size_t at = 0; at < data.size(); at += dataSize)
    writeRecord(record++, data.substr(at, dataSize));
}

std::string FamilySeam::readData(std::int64_t offset, std::size_t size) {
  // An offset at or past the end of the file leaves nothing to read, and the result is empty.
  const std::int64_t left = std::max<std::int64_t>(fileLength() - offset, 0);
  size = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(size)));
  std::string data;
  std::int64_t record = offset / static_cast<std::int64_t>(dataSize) + 1;
  while (data.size() < size) {
    const std::string part = readRecord(record++);
    if (part.empty()) break;
    data += part;
  }
  // The last record may reach past the end of the file. For 300 bytes read at 256, record 3 is cut
  // to 44, and buildFamilyBlock pads the rest.
  data.resize(std::min(data.size(), size));
  return data;
}

}  // namespace telvaro

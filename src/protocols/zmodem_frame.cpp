// ZMODEM's pure pieces: CRC-32, headers in their three forms, escaping, data subpackets,
// the ZFILE subpacket, and the reader that takes frames apart.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

#include "protocols/zmodem.h"

namespace telvaro {

using namespace zmodem;

namespace {

// Slicing by eight: table[k][b] is the CRC of byte b followed by k zero bytes, so that
// eight bytes take eight independent lookups in place of eight dependent ones.
constexpr std::array<std::array<std::uint32_t, 256>, 8> crc32Tables = [] {
  std::array<std::array<std::uint32_t, 256>, 8> tables{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    // Each value is shifted out bit by bit, low bit first. For i = 0x80 seven shifts leave 1, and
    // the eighth turns it into 0xEDB88320.
    std::uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    tables[0][i] = crc;
  }
  // Each table adds one zero byte to the table before it, so tables[0] has to be complete and k
  // has to rise.
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t i = 0; i < 256; ++i)
      tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
  return tables;
}();

constexpr char hexDigits[] = "0123456789abcdef";

// The type and p[0] to p[3], in the order they travel; the same five bytes are what a header's CRC
// covers.
std::string headerBytes(const ZHeader& h) {
  std::string bytes(1, static_cast<char>(h.type));
  for (std::uint8_t b : h.p) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// The two widths differ in byte order: CRC-32 goes low byte first, CRC-16 high byte first. Both go
// through the escaper, since a CRC byte may happen to equal ZDLE or XON.
void putCrc(std::string& out, std::string_view covered, bool wide, Escaper& escaper) {
  if (wide) {
    std::uint32_t crc = crc32(covered);
    for (int i = 0; i < 4; ++i, crc >>= 8) escaper.put(out, static_cast<char>(crc & 0xFF));
  } else {
    const std::uint16_t crc = crc16(covered);
    escaper.put(out, static_cast<char>(crc >> 8));
    escaper.put(out, static_cast<char>(crc & 0xFF));
  }
}

bool isFlowControl(int c) { return c == 0x11 || c == 0x13 || c == 0x91 || c == 0x93; }

int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A decimal or octal field of the ZFILE text; -1 when it is not there or does not fit.
std::int64_t fieldValue(std::string_view text, std::size_t& at, int base) {
  while (at < text.size() && text[at] == ' ') ++at;
  std::int64_t value = -1;
  const char* first = text.data() + at;
  const char* last = text.data() + text.size();
  // On success `at` moves past the digits, so that calls can follow one another: "12 17" read in
  // base 10 and then in base 8 gives 12 and 15. On failure `at` stays in front of the field, past
  // its blanks.
  const auto [end, error] = std::from_chars(first, last, value, base);
  if (error != std::errc() || value < 0) return -1;
  at = static_cast<std::size_t>(end - text.data());
  return value;
}

}  // namespace

// Inverting on entry and on exit lets calls be chained: crc32(b, crc32(a)) is the CRC of a
// followed by b. Empty data gives `crc` back unchanged.
std::uint32_t crc32(std::string_view data, std::uint32_t crc) {
  const auto& t = crc32Tables;
  const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
  std::size_t n = data.size();
  crc = ~crc;
  for (; n >= 8; n -= 8, p += 8) {
    // Put together by shifts, so the result does not depend on the byte order of the machine. The
    // first byte has seven more behind it and takes table 7; the last has none and takes table 0.
    const std::uint32_t low = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                     std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
          t[4][low >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n > 0; --n, ++p) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

ZHeader positionHeader(std::uint8_t type, std::int64_t position) {
  ZHeader h;
  h.type = type;
  // The position 0x12345 becomes 45 23 01 00 in hex. Four bytes hold the low 32 bits; higher bits
  // are not carried.
  for (int i = 0; i < 4; ++i) h.p[i] = static_cast<std::uint8_t>((position >> (8 * i)) & 0xFF);
  return h;
}

ZHeader flagsHeader(std::uint8_t type, std::uint8_t zf0, std::uint8_t zf1) {
  ZHeader h;
  h.type = type;
  // Flags count from the far end of the four bytes, a position from the near one: ZF0 shares its
  // byte with the position's highest.
  h.p[3] = zf0;
  h.p[2] = zf1;
  return h;
}

namespace {
// The bytes that may go escaped (every control with escapeAll): anything else goes as it
// is, in runs.
constexpr std::array<bool, 256> mayEscape = [] {
  std::array<bool, 256> table{};
  // True for 0x00 to 0x1F and for 0x80 to 0x9F.
  for (int c = 0; c < 256; ++c) table[c] = (c & 0x60) == 0;
  return table;
}();
// Of them, those that may without escapeAll: the ones always escaped, and CR after '@'.
constexpr std::array<bool, 256> mayEscapeSome = [] {
  std::array<bool, 256> table{};
  // This list has to name every byte that the single-byte `put` may escape without escapeAll. One
  // missing here would go out bare inside a run.
  for (int c : {0x18, 0x10, 0x11, 0x13, 0x90, 0x91, 0x93, 0x98, 0x0D, 0x8D}) table[c] = true;
  return table;
}();
// What the reader must look at inside a subpacket: ZDLE (a CAN too) and the flow control
// it drops. Any other byte is data as it stands.
constexpr std::array<bool, 256> decodeStops = [] {
  std::array<bool, 256> table{};
  for (int c : {0x18, 0x11, 0x13, 0x91, 0x93}) table[c] = true;
  return table;
}();
}  // namespace

// Runs of plain bytes are copied whole, and a stop byte is left to the single-byte `put`. For
// "a@", CR, "b" the run "a@" goes first, then CR as ZDLE 'M', then "b".
void Escaper::put(std::string& out, std::string_view data) {
  const std::array<bool, 256>& stops = escapeAll ? mayEscape : mayEscapeSome;
  std::size_t from = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (!stops[static_cast<std::uint8_t>(data[i])]) continue;
    out.append(data.substr(from, i - from));
    // The decision about a CR depends on the byte before it, so `last` must catch up with the run
    // first. With no run in between, the previous `put` has set it already.
    if (i > from) last = data[i - 1];
    put(out, data[i]);
    from = i + 1;
  }
  out.append(data.substr(from));
  if (data.size() > from) last = data.back();
}

void Escaper::put(std::string& out, char c) {
  const auto u = static_cast<std::uint8_t>(c);
  bool escape = false;
  switch (u) {
    case 0x18: case 0x10: case 0x11: case 0x13: case 0x90: case 0x91: case 0x93: case 0x98:
      escape = true;
      break;
    case 0x0D: case 0x8D:
      // The mask makes 0xC0 count as '@' too, in case the 8th bit is lost on the way.
      escape = escapeAll || (static_cast<std::uint8_t>(last) & 0x7F) == '@';
      break;
    default:
      escape = escapeAll && (u & 0x60) == 0;
  }
  if (escape) {
    out.push_back(ZDLE);
    // XON, 0x11, goes as ZDLE and 0x51; the reader gets it back with the same XOR.
    out.push_back(static_cast<char>(u ^ 0x40));
  } else {
    out.push_back(c);
  }
  last = c;
}

std::string encodeHeader(const ZHeader& header, HeaderForm form, Escaper& escaper) {
  const std::string bytes = headerBytes(header);
  std::string out;
  // The hex form bypasses the escaper, as digits need no escaping. Five bytes and the CRC make
  // fourteen digits, so a header has 20 bytes, or 21 with XON.
  if (form == HeaderForm::Hex) {
    out = {ZPAD, ZPAD, ZDLE, ZHEX};
    const std::uint16_t crc = crc16(bytes);
    const std::string all = bytes + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
    for (char c : all) {
      out.push_back(hexDigits[(static_cast<std::uint8_t>(c) >> 4) & 0xF]);
      out.push_back(hexDigits[static_cast<std::uint8_t>(c) & 0xF]);
    }
    out += "\r\x8a";
    if (header.type != ZACK && header.type != ZFIN) out.push_back(0x11);
    escaper.last = 0;
    return out;
  }
  const bool wide = form == HeaderForm::Bin32;
  out = {ZPAD, ZDLE, wide ? ZBIN32 : ZBIN};
  // The form byte went out past the escaper, which has to be told. Otherwise an '@' left from
  // earlier output could get the first byte escaped when it is a CR, as the type ZCRC (13) is.
  escaper.last = out.back();
  escaper.put(out, bytes);
  putCrc(out, bytes, wide, escaper);
  return out;
}

std::string encodeSubpacket(std::string_view data, char end, bool wide, Escaper& escaper) {
  std::string out;
  out.reserve(data.size() + data.size() / 8 + 16);
  escaper.put(out, data);
  // The end byte is put out bare, not through the escaper: it is the pair of ZDLE and this byte
  // that marks the end.
  out.push_back(ZDLE);
  out.push_back(end);
  escaper.last = end;
  const std::string_view endByte(&end, 1);
  if (wide) {
    // The CRC is taken over the bytes before escaping, then carried on over the end byte, so a
    // damaged end byte shows as well.
    std::uint32_t crc = crc32(endByte, crc32(data));
    for (int i = 0; i < 4; ++i, crc >>= 8) escaper.put(out, static_cast<char>(crc & 0xFF));
  } else {
    const std::uint16_t crc = crc16(endByte, crc16(data));
    escaper.put(out, static_cast<char>(crc >> 8));
    escaper.put(out, static_cast<char>(crc & 0xFF));
  }
  return out;
}

std::string fileInfo(const BatchFile& file, int filesLeft, std::int64_t bytesLeft) {
  // A positive 64-bit time needs at most 21 octal digits, so 24 bytes suffice. to_chars writes no
  // NUL, which is why the string is built up to `end`.
  char mtime[24];
  const auto [end, error] =
      std::to_chars(mtime, mtime + sizeof mtime, std::max<std::int64_t>(file.mtime, 0), 8);
  (void)error;
  std::string info = file.name;
  info.push_back('\0');
  // Size 1000 and time 8 give "1000 10 100644 0 0 0". An unknown size or time (-1) goes as 0 and
  // is therefore read back as 0.
  info += std::to_string(std::max<std::int64_t>(file.size, 0)) + " " + std::string(mtime, end) +
          " 100644 0 " + std::to_string(filesLeft) + " " + std::to_string(bytesLeft);
  info.push_back('\0');
  return info;
}

std::optional<BatchFile> parseFileInfo(std::string_view data) {
  const std::size_t nul = data.find('\0');
  BatchFile file;
  file.name = std::string(data.substr(0, nul));
  if (file.name.empty()) return std::nullopt;
  // A name without its NUL is still taken; the other fields keep the defaults of BatchFile.
  if (nul == std::string_view::npos) return file;
  std::string_view rest = data.substr(nul + 1);
  rest = rest.substr(0, rest.find('\0'));
  std::size_t at = 0;
  file.size = fieldValue(rest, at, 10);
  // The fields are known by their place alone, so without a size there is no telling where the
  // time would be.
  if (file.size >= 0) file.mtime = fieldValue(rest, at, 8);
  return file;
}

ZmodemSighting watchForZmodem(std::string_view text, std::string& held, std::string& stars) {
  const std::string s = std::exchange(held, std::string()) + std::string(text);
  // The search runs over the asterisks already shown as well, so a header split after them is
  // found. Offsets in `all` are ahead of those in `s` by stars.size().
  const std::string all = stars + s;
  constexpr std::string_view start = "**\x18" "B0";
  ZmodemSighting out;
  for (std::size_t at = all.find(start); at != std::string::npos; at = all.find(start, at + 1)) {
    // The type digit has not come yet: the code below holds the start back from its ZDLE.
    if (at + start.size() >= all.size()) break;
    const char type = all[at + start.size()];
    if (type != '0' && type != '1') continue;
    out.type = type;
    // Asterisks of this chunk that belong to the header are not shown. If the header began in
    // those shown earlier, nothing comes before it and the text is empty.
    out.shown = s.substr(0, at > stars.size() ? at - stars.size() : 0);
    stars.clear();
    return out;
  }
  // A ZDLE after two asterisks at the end may start one: held back until more comes.
  std::size_t shownEnd = s.size();
  const std::size_t zdle = all.rfind(ZDLE);
  if (zdle != std::string::npos && zdle >= 2 && zdle >= stars.size() &&
      all.compare(zdle - 2, 2, "**") == 0 && all.size() - zdle <= 3 &&
      std::string_view("\x18" "B0").starts_with(std::string_view(all).substr(zdle))) {
    // For "ab**", ZDLE, "B" this shows "ab**" and holds ZDLE and "B". If "00" comes next, `stars`,
    // `held` and the new text together make the whole request.
    shownEnd = zdle - stars.size();
    held = s.substr(shownEnd);
  }
  out.shown = s.substr(0, shownEnd);
  const std::string seen = stars + out.shown;
  // A run of asterisks may span chunks, so it is measured over the old ones and the new text
  // together. Two are enough to keep, as a start needs no more.
  const std::size_t last = seen.find_last_not_of('*');
  stars = seen.substr(last == std::string::npos ? 0 : last + 1);
  if (stars.size() > 2) stars = "**";
  return out;
}

// --- reading ---

int FrameReader::raw() {
  // One empty refill counts as a timeout. `cans_` is kept across refills, so a cancel split
  // between two chunks is still recognised.
  if (at_ == buffer_.size()) {
    buffer_ = refill_ ? refill_() : std::string();
    at_ = 0;
    if (buffer_.empty()) return timedOut;
  }
  const int c = static_cast<std::uint8_t>(buffer_[at_++]);
  cans_ = c == ZDLE ? cans_ + 1 : 0;
  // ZDLE and four CANs: the cancel (a data byte never puts two CANs in a row).
  if (cans_ >= 5) {
    cans_ = 0;
    return cancelled;
  }
  return c;
}

// Besides a timeout and a cancel, -3 stands for a bad escape. Callers have to test for negative
// results before they look at the end mark's 0x100 bit.
int FrameReader::unescaped() {
  for (;;) {
    int c = raw();
    if (c < 0) return c;
    if (c == ZDLE) {
      // CANs after it run on to the cancel, or are an error once something else comes.
      bool cans = false;
      for (;;) {
        c = raw();
        if (c < 0) return c;
        if (c == ZDLE) {
          cans = true;
          continue;
        }
        // Flow control may slip in between ZDLE and the byte it belongs to; it is dropped and the
        // escape stays open.
        if (!isFlowControl(c)) break;
      }
      if (cans) return -3;
      switch (c) {
        case ZCRCE: case ZCRCG: case ZCRCQ: case ZCRCW:
          // The extra bit tells the end byte 'h' (0x168) from the letter 'h' as data (0x68).
          return 0x100 | c;
        case ZRUB0:
          return 0x7F;
        case ZRUB1:
          return 0xFF;
        default:
          // Accepts 0x40 to 0x5F and 0xC0 to 0xDF, the images of the control characters: 0x51
          // becomes 0x11 again.
          if ((c & 0x60) == 0x40) return c ^ 0x40;
          return -3;
      }
    }
    // Flow control that is data arrives escaped, so a bare one was put in on the way.
    if (isFlowControl(c)) continue;
    return c;
  }
}

int FrameReader::hexByte() {
  int digits[2];
  for (int& d : digits) {
    int c;
    do c = raw();
    while (c >= 0 && isFlowControl(c));
    if (c < 0) return c;
    // The 8th bit is ignored, so hex headers survive a line that sets parity there.
    d = hexValue(c & 0x7F);
    if (d < 0) return -3;
  }
  return digits[0] << 4 | digits[1];
}

namespace {
FrameReader::Result resultOf(int c) {
  return c == -1 ? FrameReader::Result::Timeout
                 : c == -2 ? FrameReader::Result::Cancelled : FrameReader::Result::Garbage;
}
}  // namespace

FrameReader::Header FrameReader::readHeader(std::size_t garbageLimit) {
  Header out;
  std::size_t garbage = 0;
  for (;;) {
    int c = raw();
    if (c < 0) return {resultOf(c), {}};
    if ((c & 0x7F) != ZPAD) {
      if (++garbage > garbageLimit) return {Result::Garbage, {}};
      continue;
    }
    // Any number of ZPADs is passed over, which serves the hex form's two and the binary form's
    // one alike.
    do c = raw();
    while ((c & 0x7F) == ZPAD && c >= 0);
    if (c < 0) return {resultOf(c), {}};
    if (c != ZDLE) {
      ++garbage;
      continue;
    }
    c = raw();
    if (c < 0) return {resultOf(c), {}};
    std::string bytes;
    if (c == ZHEX) {
      // Seven bytes: the type, four of position or flags, and the CRC with its high byte first.
      for (int i = 0; i < 7; ++i) {
        const int b = hexByte();
        if (b < 0) return {b == -3 ? Result::Garbage : resultOf(b), {}};
        bytes.push_back(static_cast<char>(b));
      }
      const std::uint16_t crc = crc16(std::string_view(bytes).substr(0, 5));
      if (static_cast<std::uint8_t>(bytes[5]) != (crc >> 8) ||
          static_cast<std::uint8_t>(bytes[6]) != (crc & 0xFF))
        return {Result::CrcError, {}};
      // Its CR and LF, taken so that a subpacket after it starts clean.
      if (at_ < buffer_.size() && (buffer_[at_] & 0x7F) == '\r') {
        // Only bytes already in the buffer are looked at; a refill here would make a finished
        // header wait for more input.
        ++at_;
        if (at_ < buffer_.size() && (buffer_[at_] & 0x7F) == '\n') ++at_;
      }
      out.header.form = HeaderForm::Hex;
    } else if (c == ZBIN || c == ZBIN32) {
      const bool wide = c == ZBIN32;
      for (int i = 0; i < (wide ? 9 : 7); ++i) {
        const int b = unescaped();
        // A subpacket's end mark has no place inside a header and counts as a bad escape.
        if (b < 0 || b > 0xFF) return {b < 0 && b != -3 ? resultOf(b) : Result::BadEscape, {}};
        bytes.push_back(static_cast<char>(b));
      }
      const std::string_view covered = std::string_view(bytes).substr(0, 5);
      if (wide) {
        std::uint32_t crc = crc32(covered);
        for (int i = 5; i < 9; ++i, crc >>= 8)
          if (static_cast<std::uint8_t>(bytes[i]) != (crc & 0xFF)) return {Result::CrcError, {}};
      } else {
        const std::uint16_t crc = crc16(covered);
        if (static_cast<std::uint8_t>(bytes[5]) != (crc >> 8) ||
            static_cast<std::uint8_t>(bytes[6]) != (crc & 0xFF))
          return {Result::CrcError, {}};
      }
      out.header.form = wide ? HeaderForm::Bin32 : HeaderForm::Bin16;
    } else {
      ++garbage;
      continue;
    }
    out.result = Result::Ok;
    out.header.type = static_cast<std::uint8_t>(bytes[0]);
    for (int i = 0; i < 4; ++i) out.header.p[i] = static_cast<std::uint8_t>(bytes[1 + i]);
    return out;
  }
}

FrameReader::Data FrameReader::readData(HeaderForm form) {
  Data out;
  out.bytes.reserve(1024);
  const bool wide = form == HeaderForm::Bin32;
  for (;;) {
    // A run of bytes that need no decoding goes across in one piece.
    // Never more than one past the longest subpacket, which makes it too long.
    const std::size_t room = longestSubpacket + 1 - out.bytes.size();
    // With 8190 bytes taken the room is 3, so a run stops at 8193, just enough to be found too
    // long. The size checks below keep the subtraction from going under zero.
    const std::size_t stop = std::min(buffer_.size(), at_ + room);
    std::size_t run = at_;
    while (run < stop && !decodeStops[static_cast<std::uint8_t>(buffer_[run])]) ++run;
    if (run > at_) {
      out.bytes.append(buffer_, at_, run - at_);
      at_ = run;
      // The run did not pass through `raw`, so the count of CANs has to be broken here.
      cans_ = 0;
      if (out.bytes.size() > longestSubpacket) {
        out.result = Result::TooLong;
        return out;
      }
      continue;
    }
    // Reached when the buffer is used up or the next byte needs decoding. `unescaped` refills if
    // necessary and takes one item, after which the run above goes on.
    const int c = unescaped();
    if (c < 0) {
      out.result = c == -3 ? Result::BadEscape : resultOf(c);
      return out;
    }
    if (c > 0xFF) {
      out.end = static_cast<char>(c & 0xFF);
      break;
    }
    out.bytes.push_back(static_cast<char>(c));
    if (out.bytes.size() > longestSubpacket) {
      out.result = Result::TooLong;
      return out;
    }
  }
  std::string check;
  for (int i = 0; i < (wide ? 4 : 2); ++i) {
    // The CRC bytes are escaped like data; an end mark among them means the subpacket is broken.
    const int b = unescaped();
    if (b < 0 || b > 0xFF) {
      out.result = b < 0 && b != -3 ? resultOf(b) : Result::BadEscape;
      return out;
    }
    check.push_back(static_cast<char>(b));
  }
  const std::string_view endByte(&out.end, 1);
  bool good;
  if (wide) {
    std::uint32_t crc = crc32(endByte, crc32(out.bytes));
    good = true;
    for (int i = 0; i < 4; ++i, crc >>= 8)
      good &= static_cast<std::uint8_t>(check[i]) == (crc & 0xFF);
  } else {
    const std::uint16_t crc = crc16(endByte, crc16(out.bytes));
    good = static_cast<std::uint8_t>(check[0]) == (crc >> 8) &&
           static_cast<std::uint8_t>(check[1]) == (crc & 0xFF);
  }
  // After a CRC error `bytes` and `end` are still filled in, so the result must be checked before
  // they are used.
  out.result = good ? Result::Ok : Result::CrcError;
  return out;
}

// Looks without refilling, so it does not wait. It stops on the byte it found and leaves it
// unread, so that readHeader can start there.
bool FrameReader::headerWaiting() {
  while (at_ < buffer_.size()) {
    const int c = static_cast<std::uint8_t>(buffer_[at_]);
    if ((c & 0x7F) == ZPAD || c == ZDLE) return true;
    ++at_;
    cans_ = 0;
  }
  return false;
}

bool ZmodemWaits::expired(long seconds) {
  const long now = io_.secondsOfDay();
  // Adding a day before the remainder carries the wait over midnight: from 86390 to 5 is 15
  // seconds. Waits must be shorter than a day, as the difference stays below 86400.
  return (now - since_ + 86400) % 86400 >= seconds;
}

}  // namespace telvaro

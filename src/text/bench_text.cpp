/*
 * Formats times and received bytes as text for the bench views, and turns typed hex back into
 * bytes. Nothing is remembered here between calls: stampLines keeps its state in the caller's
 * `due`.
 */
#include "text/bench_text.h"

#include <cstdio>

namespace telvaro {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string stampText(const std::tm& time, int millis) {
  char text[24];
  // The remainders bound the width of each field, so the text fits the buffer; a leap second of 60
  // still shows as 60.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d ", time.tm_hour % 100, time.tm_min % 100,
                time.tm_sec % 100, millis < 0 ? 0 : millis % 1000);
  return text;
}

std::string stampLines(std::string_view text, bool& due, std::string_view stamp) {
  std::string out;
  out.reserve(text.size() + stamp.size());
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      // Stays set past the end of this piece, so a CR here and an LF opening the next piece bring
      // one stamp, not two.
      due = true;
    } else if (due) {
      out += stamp;
      due = false;
    }
    out += c;
  }
  return out;
}

std::string hexRowText(std::uint64_t offset, std::string_view bytes) {
  if (bytes.size() > hexRowBytes) bytes = bytes.substr(0, hexRowBytes);
  // Filled in place: a flood in the hex view makes one of these per 16 bytes.
  std::string row(hexGlyphColumn - 1 + bytes.size(), ' ');
  // Filled from the lowest digit leftwards; an offset past 32 bits loses its top digits.
  for (int digit = 7; digit >= 0; --digit, offset >>= 4) row[digit] = hexDigits[offset & 15];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    // Byte 7 lands at index 31 and byte 8 at 35, the extra blank between them.
    const std::size_t at = 10 + 3 * i + (i >= 8 ? 1 : 0);
    row[at] = hexDigits[b >> 4];
    row[at + 1] = hexDigits[b & 15];
    row[hexGlyphColumn - 1 + i] = bytes[i];
  }
  return row;
}

std::optional<std::string> parseHexBytes(std::string_view text) {
  std::string bytes;
  int high = -1;  // the first digit of a pair under way
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == ',') {
      if (high >= 0) return std::nullopt;  // a group of odd length
      continue;
    }
    // "0x" leads a group.
    if (high < 0 && c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        (i == 0 || text[i - 1] == ' ' || text[i - 1] == ',')) {
      // Only at a group's start: in "1b0x5b" the x is refused.
      ++i;
      continue;
    }
    const int value = hexValue(c);
    if (value < 0) return std::nullopt;
    if (high < 0) {
      high = value;
    } else {
      bytes += static_cast<char>(high * 16 + value);
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  // Blank input gives an empty string, not nullopt.
  return bytes;
}

std::string sessionLogName(const std::tm& time) {
  char name[40];
  // tm counts years from 1900 and months from 0: 124 and 0 give 202401.
  std::snprintf(name, sizeof name, "telvaro-%04d%02d%02d-%02d%02d%02d.log",
                (time.tm_year + 1900) % 10000, (time.tm_mon + 1) % 100, time.tm_mday % 100,
                time.tm_hour % 100, time.tm_min % 100, time.tm_sec % 100);
  return name;
}

}  // namespace telvaro

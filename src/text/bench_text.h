// The bench views' pure formatting: the time stamp of a received line, the lines of the
// hex view, the bytes typed at the send-hex prompt and the name of a fresh session log.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace telvaro {

// "hh:mm:ss.mmm " (a blank after it): the stamp put before a received line.
std::string stampText(const std::tm& time, int millis);

// A stamp goes before the first byte of every line: one is due at the start and after each
// carriage return or line feed, and goes before the next byte that is neither, so a CR LF
// ends one line and an empty line has no stamp. `due` carries the state from one piece of
// text to the next.
std::string stampLines(std::string_view text, bool& due, std::string_view stamp);

// Bytes a row of the hex view shows.
inline constexpr std::size_t hexRowBytes = 16;
// One row of the hex view, at most 16 bytes from `offset` on: the offset in eight hex
// digits, two blanks, the bytes as hex pairs (a second blank after the eighth), two blanks
// and the bytes themselves, each to be shown as its code page 437 glyph. A short row is
// padded so that its glyphs start in the same column as a full row's.
std::string hexRowText(std::uint64_t offset, std::string_view bytes);
// The column (from 1) where a row's glyphs start.
inline constexpr int hexGlyphColumn = 61;

// The bytes of a send-hex answer: hex pairs, with blanks (or commas) between them or not,
// each group optionally led by "0x" ("1b 5b 41", "1b5b41", "0x1b,0x5b"). Nothing when a
// character is not a hex digit or a group has an odd number of digits.
std::optional<std::string> parseHexBytes(std::string_view text);

// "telvaro-yyyymmdd-hhmmss.log": a session log's name made from the time it starts.
std::string sessionLogName(const std::tm& time);

}  // namespace telvaro

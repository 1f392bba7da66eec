// The fixed 128-byte records of the program's data files (telvaro.key, telvaro.dir) and
// of XMODEM blocks. Within a record, offsets count from 0: text fields are left-justified
// and padded with blanks, numbers kept as text are right-justified (" 300"), and 16-bit
// integers are stored low byte first. Reading never goes past a field or a record: a
// short record (the end of a short file) reads as blank text and zero integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace telvaro {

inline constexpr std::size_t recordLength = 128;

// The marker that heads telvaro.dir and telvaro.key and opens and closes telvaro.def: a
// file without it is foreign and is rebuilt.
inline constexpr std::string_view fileMarker = "INITIALIII";

// A record of 128 blanks.
std::string blankRecord();

// Writers; text longer than the field is cut (a right-justified one keeps its last
// characters, as the directory keeps the end of a telephone number).
void putText(std::string& record, std::size_t offset, std::size_t width, std::string_view text);
void putRightJustified(std::string& record, std::size_t offset, std::size_t width,
                       std::string_view text);
void putInt16(std::string& record, std::size_t offset, std::uint16_t value);

// Readers.
std::string_view fieldAt(std::string_view record, std::size_t offset, std::size_t width);
std::uint16_t int16At(std::string_view record, std::size_t offset);
// The first `length` characters of a field, or its last `length` ones; a length beyond
// the field (a damaged record) is clamped to the field.
std::string_view leadingPart(std::string_view field, std::size_t length);
std::string_view trailingPart(std::string_view field, std::size_t length);

}  // namespace telvaro

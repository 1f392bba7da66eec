// Code page 437 as the host terminal shows it: one Unicode code point per byte. Every
// byte has a visible glyph, control codes included (1 to 31 and 127 get the pictures the
// PC's display adapter drew for them, 0 is a blank), so a received byte can never act on
// the host terminal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace telvaro {

extern const std::array<char32_t, 256> cp437Glyphs;

inline char32_t cp437ToUnicode(std::uint8_t byte) {
  return cp437Glyphs[byte];
}

// A code point of the glyphs (below U+10000) in UTF-8, as the host terminal gets it.
std::string utf8Of(char32_t codePoint);

// The byte whose glyph is `codePoint`, for text typed or pasted in the host terminal.
std::optional<std::uint8_t> unicodeToCp437(char32_t codePoint);

}  // namespace telvaro

#include "program/function_keys.h"

#include <array>

namespace telvaro {

namespace {

// The four groups of ten keys: extended codes and the table index of their first key.
struct KeyRange {
  int firstCode, lastCode, firstIndex;
};
constexpr std::array<KeyRange, 4> keyRanges = {{
    {59, 68, 1},     // F1 to F10
    {104, 113, 11},  // Alt-F1 to Alt-F10
    {84, 93, 21},    // Shift-F1 to Shift-F10
    {94, 103, 31},   // Ctrl-F1 to Ctrl-F10
}};

const std::string noText;

}  // namespace

std::optional<int> functionKeyIndex(int extendedCode) {
  for (const KeyRange& r : keyRanges)
    if (extendedCode >= r.firstCode && extendedCode <= r.lastCode)
      return r.firstIndex + extendedCode - r.firstCode;
  return std::nullopt;
}

const std::string& functionKeyText(const FunctionKeyTable& table, int extendedCode) {
  auto index = functionKeyIndex(extendedCode);
  return index ? table.text[*index] : noText;
}

}  // namespace telvaro

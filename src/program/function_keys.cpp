#include "program/function_keys.h"

#include <array>

#include "platform/pc_keys.h"

namespace telvaro {

namespace {

// The four groups of ten keys: extended codes and the table index of their first key.
struct KeyRange {
  int firstCode, lastCode, firstIndex;
};
constexpr std::array<KeyRange, 4> keyRanges = {{
    {key::f1, key::f10, 1},
    {key::altF1, key::altF10, 11},
    {key::shiftF1, key::shiftF10, 21},
    {key::ctrlF1, key::ctrlF10, 31},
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

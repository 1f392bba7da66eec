// The forty function-key texts as the program holds them, and the key directory's place.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace telvaro {

inline constexpr int functionKeyCount = 40;

struct FunctionKeyTable {
  std::array<std::string, functionKeyCount + 1> text;  // index 1 to 40; [0] unused
};

// The key directory's page (1 to 4: F, Alt, Shift, Ctrl), kept for the run so that the
// directory opens where it was left; 0 until it is first opened.
struct KeyDirectoryState {
  int page = 0;
};

// The table index for an extended key code (F1 59 -> 1, Alt-F1 104 -> 11, Shift-F1 84 ->
// 21, Ctrl-F1 94 -> 31), or none.
std::optional<int> functionKeyIndex(int extendedCode);
// The text for an extended code (empty when the key holds none).
const std::string& functionKeyText(const FunctionKeyTable& table, int extendedCode);

}  // namespace telvaro

// The forty function-key texts and their file telvaro.key: 41 records of 128 bytes, the
// marker record first, then one record per key (126 bytes of text padded with blanks and
// a 16-bit little-endian length).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "text/record.h"

namespace telvaro {

struct Program;

inline constexpr std::string_view keyFileName = "telvaro.key";
inline constexpr int functionKeyCount = 40;
inline constexpr int keyTextLength = 126;
inline constexpr int keyRecordLength = static_cast<int>(recordLength);

struct FunctionKeyTable {
  std::array<std::string, functionKeyCount + 1> text;  // index 1 to 40; [0] unused
};

// The table index for an extended key code (F1 59 -> 1, Alt-F1 104 -> 11, Shift-F1 84 ->
// 21, Ctrl-F1 94 -> 31), or none.
std::optional<int> functionKeyIndex(int extendedCode);
// The text for an extended code (empty when the key holds none).
const std::string& functionKeyText(const FunctionKeyTable& table, int extendedCode);

// One record as stored.
std::string encodeKeyRecord(std::string_view text);
std::string headerKeyRecord();
// The whole file of an initialised table.
std::string initialKeyFile();
// Fills the table from file contents; false when the marker is missing (the caller
// initialises the file). Short, odd or foreign records never read past their own bytes.
bool decodeKeyFile(std::string_view contents, FunctionKeyTable& table);

// Start-up step 9: reads telvaro.key record by record; a missing, empty or foreign file
// (and anything that holds no data, such as a FIFO) is rebuilt with 40 empty keys.
void loadFunctionKeys(Program& p);
void initializeKeyFile(Program& p);

}  // namespace telvaro

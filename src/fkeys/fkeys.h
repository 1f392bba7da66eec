// The forty function-key texts and their file telvaro.key: 41 records of 128 bytes, the
// marker record first, then one record per key (126 bytes of text padded with blanks and
// a 16-bit little-endian length).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "program/function_keys.h"
#include "program/loop_entry.h"
#include "text/record.h"

namespace telvaro {

struct Program;
class DiskFile;

inline constexpr std::string_view keyFileName = "telvaro.key";
inline constexpr int keyTextLength = 126;
inline constexpr int keyRecordLength = static_cast<int>(recordLength);

// The page labels, "Func", " Alt", "Shft", "Ctrl", for indexes 1 to 10, 11 to 20, ...
std::string_view keyGroupLabel(int index);

// One record as stored.
std::string encodeKeyRecord(std::string_view text);
std::string headerKeyRecord();
// The whole file of a table; of forty empty keys.
std::string keyFileOf(const FunctionKeyTable& table);
std::string initialKeyFile();
// Fills the table from file contents; false when the marker is missing (the caller
// initialises the file). Short, odd or foreign records never read past their own bytes.
bool decodeKeyFile(std::string_view contents, FunctionKeyTable& table);

// At start-up: reads telvaro.key record by record; a missing, empty or foreign file
// (and anything that holds no data, such as a FIFO) is rebuilt with 40 empty keys.
void loadFunctionKeys(Program& p);
void initializeKeyFile(Program& p);

// telvaro.key open for writing keys in place. A file that is not a whole key file of this
// version (foreign, short, or no regular file) is rebuilt first, from the forty texts in
// memory: one revision never costs the other keys.
DiskFile openKeyFileForWriting(Program& p);
// Key `index` gets `text`, in its record of the open key file and in the table.
void writeFunctionKey(Program& p, const DiskFile& file, int index, const std::string& text);

// Alt-J or Alt-K: the key directory, where the keys are shown and revised.
LoopEntry openKeyDirectory(Program& p);

}  // namespace telvaro

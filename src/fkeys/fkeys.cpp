#include "fkeys/fkeys.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/program.h"
#include "platform/disk.h"
#include "settings/settings.h"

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

std::string record(std::string_view text, char lengthLow, char lengthHigh) {
  std::string out(text.substr(0, keyTextLength));
  out.resize(keyTextLength, ' ');
  out += lengthLow;
  out += lengthHigh;
  return out;
}

// A stored length above the text field is a damaged record: the whole field is the text.
std::size_t storedLength(std::string_view rec) {
  const auto low = static_cast<std::uint8_t>(rec[keyTextLength]);
  const auto high = static_cast<std::uint8_t>(rec[keyTextLength + 1]);
  const std::size_t length = low | (high << 8);
  return length > static_cast<std::size_t>(keyTextLength) ? keyTextLength : length;
}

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

std::string encodeKeyRecord(std::string_view text) {
  const auto length = static_cast<unsigned>(std::min<std::size_t>(text.size(), keyTextLength));
  return record(text, static_cast<char>(length & 0xff), static_cast<char>(length >> 8));
}

std::string headerKeyRecord() {
  return record(fileMarker, ' ', ' ');
}

std::string initialKeyFile() {
  std::string file = headerKeyRecord();
  for (int k = 1; k <= functionKeyCount; ++k) file += encodeKeyRecord({});
  return file;
}

bool decodeKeyFile(std::string_view contents, FunctionKeyTable& table) {
  table = FunctionKeyTable{};
  // Only whole records count; a partial last one is ignored.
  const std::size_t records = contents.size() / keyRecordLength;
  if (records < 1 || contents.substr(0, fileMarker.size()) != fileMarker) return false;
  for (int k = 1; k <= functionKeyCount && static_cast<std::size_t>(k) < records; ++k) {
    std::string_view rec =
        contents.substr(static_cast<std::size_t>(k) * keyRecordLength, keyRecordLength);
    table.text[k] = std::string(rec.substr(0, storedLength(rec)));
  }
  return true;
}

void loadFunctionKeys(Program& p) {
  Disk& disk = p.os.disk;
  // Only the records this table has are read, however long the file.
  constexpr std::size_t wanted = (functionKeyCount + 1) * keyRecordLength;
  const std::string contents = disk.exists(keyFileName) ? disk.readAt(keyFileName, 0, wanted) : "";
  if (!decodeKeyFile(contents, p.keys)) initializeKeyFile(p);
}

void initializeKeyFile(Program& p) {
  p.os.disk.writeAll(keyFileName, initialKeyFile());
  p.keys = FunctionKeyTable{};
}

}  // namespace telvaro

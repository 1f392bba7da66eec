#include "fkeys/fkeys.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "program/program.h"
#include "platform/disk.h"

namespace telvaro {

namespace {

constexpr std::array<std::string_view, 4> groupLabels = {"Func", " Alt", "Shft", "Ctrl"};

// KeyStringRecord: the text field, then its length.
constexpr std::size_t textOffset = 0, lengthOffset = keyTextLength;

// The text of a key, as many characters of the field as its length says; a stored length
// above the field is a damaged record, whose whole field is the text.
std::string keyTextOf(std::string_view rec) {
  return std::string(
      leadingPart(fieldAt(rec, textOffset, keyTextLength), int16At(rec, lengthOffset)));
}

}  // namespace

std::string encodeKeyRecord(std::string_view text) {
  std::string rec = blankRecord();
  putText(rec, textOffset, keyTextLength, text);
  putInt16(rec, lengthOffset,
           static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), keyTextLength)));
  return rec;
}

// The marker, and two blanks where a key has its length.
std::string headerKeyRecord() {
  std::string rec = blankRecord();
  putText(rec, textOffset, recordLength, fileMarker);
  return rec;
}

std::string_view keyGroupLabel(int index) {
  return groupLabels[static_cast<std::size_t>(std::clamp(index, 1, functionKeyCount) - 1) / 10];
}

std::string keyFileOf(const FunctionKeyTable& table) {
  std::string file = headerKeyRecord();
  for (int k = 1; k <= functionKeyCount; ++k) file += encodeKeyRecord(table.text[k]);
  return file;
}

std::string initialKeyFile() {
  return keyFileOf(FunctionKeyTable{});
}

bool decodeKeyFile(std::string_view contents, FunctionKeyTable& table) {
  table = FunctionKeyTable{};
  // Only whole records count; a partial last one is ignored.
  const std::size_t records = contents.size() / keyRecordLength;
  if (records < 1 || contents.substr(0, fileMarker.size()) != fileMarker) return false;
  for (int k = 1; k <= functionKeyCount && static_cast<std::size_t>(k) < records; ++k)
    table.text[k] =
        keyTextOf(contents.substr(static_cast<std::size_t>(k) * keyRecordLength, keyRecordLength));
  return true;
}

void loadFunctionKeys(Program& p) {
  std::string records;
  if (p.os.disk.exists(keyFileName)) {
    // The header and the forty keys, however long the file; a short one ends early.
    DiskFile file = p.os.disk.open(keyFileName, FileMode::Read);
    for (int r = 1; r <= functionKeyCount + 1; ++r) {
      const std::string rec = file.readRecord(static_cast<std::uintmax_t>(r));
      records += rec;
      if (rec.size() < recordLength) break;
    }
    file.close();
  }
  if (!decodeKeyFile(records, p.keys)) initializeKeyFile(p);
}

void initializeKeyFile(Program& p) {
  p.os.disk.writeAll(keyFileName, initialKeyFile());
  p.keys = FunctionKeyTable{};
}

DiskFile openKeyFileForWriting(Program& p) {
  Disk& disk = p.os.disk;
  // A missing file is made whole before it is opened: never an empty one in between.
  if (!disk.missing(keyFileName)) {
    DiskFile file = disk.open(keyFileName, FileMode::Records);
    constexpr std::uintmax_t wholeFile = (functionKeyCount + 1) * recordLength;
    if (file.size() >= wholeFile && file.readRecord(1).substr(0, fileMarker.size()) == fileMarker)
      return file;
    file.close();
  }
  disk.writeAll(keyFileName, keyFileOf(p.keys));
  return disk.open(keyFileName, FileMode::Records);
}

void writeFunctionKey(Program& p, const DiskFile& file, int index, const std::string& text) {
  file.writeRecord(static_cast<std::uintmax_t>(index) + 1, encodeKeyRecord(text));
  p.keys.text[static_cast<std::size_t>(index)] = text;
}

}  // namespace telvaro

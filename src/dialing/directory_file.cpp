// telvaro.dir: the record layout, the records of a new file, and the open file.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "program/program.h"
#include "dialing/directory.h"
#include "platform/failure.h"
#include "text/record.h"
#include "text/text.h"

namespace telvaro {

namespace {

using E = DirectoryEntry;

constexpr std::size_t unusedWidth = recordLength - E::unusedOffset;
constexpr std::string_view blankName = "------------------------";
constexpr std::string_view blankNumber = "- --- --- ----";
constexpr int maxStripCount = 3;

std::string oneCharacter(std::string_view record, std::size_t offset) {
  return padded(fieldAt(record, offset, 1), 1);
}

// 128 blanks with the unused tail zeroed: text fields all blank, integers 0.
std::string emptyRecord() {
  std::string record = blankRecord();
  for (std::size_t i = E::numberLengthOffset; i < E::numberLengthOffset + 2; ++i) record[i] = 0;
  for (std::size_t i = E::stripCountOffset; i < E::stripCountOffset + 2; ++i) record[i] = 0;
  for (std::size_t i = E::pacingLengthOffset; i < E::pacingLengthOffset + 2; ++i) record[i] = 0;
  record.replace(E::unusedOffset, unusedWidth, unusedWidth, '\0');
  return record;
}

// The bytes a file holds, over what a new file holds there: a short last record keeps
// what it has and reads the rest as new.
std::string overlaid(std::string_view stored, std::string fresh) {
  fresh.replace(0, std::min(stored.size(), fresh.size()), stored.substr(0, fresh.size()));
  return fresh;
}

// Record n (from 1) of file contents held in memory, the contents extended to hold it.
void placeRecord(std::string& contents, int n, std::string_view record) {
  const auto at = static_cast<std::size_t>(n - 1) * recordLength;
  if (contents.size() < at + recordLength) contents.resize(at + recordLength);
  contents.replace(at, recordLength, padded(record, recordLength));
}

template <class Body>
decltype(auto) onDirectory(Body&& body) {
  return atSite(Site::DirectoryFile, body);
}

}  // namespace

std::string DirectoryEntry::numberValue() const {
  return std::string(trailingPart(number, static_cast<std::size_t>(numberLength)));
}

std::string DirectoryEntry::pacingValue() const {
  return std::string(leadingPart(pacing, static_cast<std::size_t>(pacingLength)));
}

DirectoryEntry decodeEntry(std::string_view record) {
  DirectoryEntry e;
  e.name = padded(fieldAt(record, E::nameOffset, E::nameWidth), E::nameWidth);
  e.number = padded(fieldAt(record, E::numberOffset, E::numberWidth), E::numberWidth);
  e.numberLength = std::min<int>(int16At(record, E::numberLengthOffset), E::numberWidth);
  e.baudRate = padded(fieldAt(record, E::baudOffset, E::baudWidth), E::baudWidth);
  e.parity = oneCharacter(record, E::parityOffset);
  e.dataBits = oneCharacter(record, E::dataBitsOffset);
  e.stopBits = oneCharacter(record, E::stopBitsOffset);
  e.echo = oneCharacter(record, E::echoOffset);
  e.messages = oneCharacter(record, E::messagesOffset);
  e.stripCount = std::min<int>(int16At(record, E::stripCountOffset), maxStripCount);
  e.stripString = padded(fieldAt(record, E::stripOffset, E::stripWidth), E::stripWidth);
  e.pacing = padded(fieldAt(record, E::pacingOffset, E::pacingWidth), E::pacingWidth);
  e.pacingLength = std::min<int>(int16At(record, E::pacingLengthOffset), E::pacingWidth);
  return e;
}

void encodeEntry(std::string& record, const DirectoryEntry& e) {
  record = overlaid(record, emptyRecord());
  putText(record, E::nameOffset, E::nameWidth, e.name);
  putRightJustified(record, E::numberOffset, E::numberWidth, e.number);
  putInt16(record, E::numberLengthOffset, static_cast<std::uint16_t>(e.numberLength));
  putRightJustified(record, E::baudOffset, E::baudWidth, e.baudRate);
  putText(record, E::parityOffset, 1, e.parity);
  putText(record, E::dataBitsOffset, 1, e.dataBits);
  putText(record, E::stopBitsOffset, 1, e.stopBits);
  putText(record, E::echoOffset, 1, e.echo);
  putText(record, E::messagesOffset, 1, e.messages);
  putInt16(record, E::stripCountOffset, static_cast<std::uint16_t>(e.stripCount));
  putText(record, E::stripOffset, E::stripWidth, e.stripString);
  putText(record, E::pacingOffset, E::pacingWidth, e.pacing);
  putInt16(record, E::pacingLengthOffset, static_cast<std::uint16_t>(e.pacingLength));
}

DirectoryEntry blankEntry() {
  DirectoryEntry e;
  e.name = std::string(blankName);
  e.number = padded("", E::numberWidth - blankNumber.size()) + std::string(blankNumber);
  e.numberLength = static_cast<int>(blankNumber.size());
  e.baudRate = "1200";
  e.parity = "N";
  e.dataBits = "8";
  e.stopBits = "1";
  e.echo = "N";
  e.messages = "N";
  e.stripCount = 0;
  e.stripString = std::string(E::stripWidth, '/');
  e.pacing = "   ";
  e.pacingLength = 0;
  return e;
}

std::string blankEntryRecord() {
  std::string record = emptyRecord();
  encodeEntry(record, blankEntry());
  return record;
}

std::string headerRecord() {
  std::string record = emptyRecord();
  putText(record, E::nameOffset, E::nameWidth, fileMarker);
  return record;
}

std::string sharedValueRecord(std::string_view value) {
  std::string record = emptyRecord();
  putRightJustified(record, E::numberOffset, E::numberWidth, value);
  putInt16(record, E::numberLengthOffset,
           static_cast<std::uint16_t>(std::min(value.size(), E::numberWidth)));
  return record;
}

std::string sharedValueOf(std::string_view record) {
  return decodeEntry(record).numberValue();
}

std::string initialDirectory(std::string_view dialCommand, std::string_view plus,
                             std::string_view minus) {
  std::string file = headerRecord() + sharedValueRecord(dialCommand) + sharedValueRecord(plus) +
                     sharedValueRecord(minus);
  for (int n = 1; n <= directoryEntries; ++n) file += blankEntryRecord();
  return file;
}

// --- the open file --------------------------------------------------------------------

DirectoryFile::DirectoryFile(Program& p) : p_(p) {
  onDirectory([&] {
    // A missing file is made whole before it is opened: never an empty one in between.
    if (p_.os.disk.missing(directoryFileName)) return rebuild();
    // For reading only until something is written: a write-protected disk is viewed and
    // dialled, and only a revision fails.
    file_ = p_.os.disk.open(directoryFileName, FileMode::Read);
    if (file_.readRecord(1).substr(0, fileMarker.size()) != fileMarker) rebuild();
  });
}

// A new, empty or foreign file. Whatever it held is copied aside first (a piece at a
// time: a foreign file may be of any size); the copy, then the new file, each take their
// place whole, so a full disk or a kill halfway leaves the old ones where they were.
void DirectoryFile::rebuild() {
  constexpr std::size_t piece = 64 * 1024;
  if (const std::uintmax_t size = file_.isOpen() ? file_.size() : 0; size > 0) {
    Replacement copy = p_.os.disk.replace(directoryBackupName);
    for (std::uintmax_t at = 0; at < size; at += piece) copy.write(file_.read(at, piece));
    copy.commit();
  }
  DialingState& d = p_.dialing;
  if (d.dialCommand.empty()) d.dialCommand = "ATDT";
  replaceWith(initialDirectory(d.dialCommand, d.longDistancePlus, d.longDistanceMinus));
}

void DirectoryFile::replaceWith(std::string_view contents) {
  p_.os.disk.writeAll(directoryFileName, contents);
  file_.close();
  file_ = p_.os.disk.open(directoryFileName, FileMode::Records);
  writable_ = true;
}

void DirectoryFile::openForWriting() {
  if (writable_) return;
  file_ = p_.os.disk.open(directoryFileName, FileMode::Records);
  writable_ = true;
}

std::string DirectoryFile::template_(int n) const {
  const DialingState& d = p_.dialing;
  switch (n) {
    case 1:
      return headerRecord();
    case 2:
      return sharedValueRecord(d.dialCommand.empty() ? "ATDT" : d.dialCommand);
    case 3:
      return sharedValueRecord(d.longDistancePlus);
    case 4:
      return sharedValueRecord(d.longDistanceMinus);
    default:
      return blankEntryRecord();
  }
}

std::string DirectoryFile::record(int n) const {
  return onDirectory(
      [&] { return overlaid(file_.readRecord(static_cast<std::uintmax_t>(n)), template_(n)); });
}

void DirectoryFile::write(int n, std::string_view record) {
  writeRecords({{n, std::string(record)}});
}

// One record within the file, or just at its end, goes in place with one write: 128
// bytes at a multiple of 128 never straddle a page, so nothing, not even a kill, tears
// it. Anything more (several records, or the records between the end and a record past
// it) is a new file in the old one's place, so the file holds all of it or none.
void DirectoryFile::writeRecords(const std::vector<std::pair<int, std::string>>& records) {
  onDirectory([&] {
    const std::uintmax_t size = file_.size();
    const auto& [first, text] = records.front();
    if (records.size() == 1 && static_cast<std::uintmax_t>(first) <= size / recordLength + 1) {
      openForWriting();
      return file_.writeRecord(static_cast<std::uintmax_t>(first), text);
    }
    std::string contents = file_.read(0, static_cast<std::size_t>(size));
    for (const auto& [n, written] : records) {
      // Past the end, the records between read as a new file holds them and are written so.
      for (auto k = static_cast<int>(contents.size() / recordLength) + 1; k < n; ++k)
        placeRecord(
            contents, k,
            overlaid(std::string_view(contents).substr((k - 1) * recordLength), template_(k)));
      placeRecord(contents, n, written);
    }
    replaceWith(contents);
  });
}

void DirectoryFile::initialize(int from, int through) {
  DialingState& d = p_.dialing;
  if (d.dialCommand.empty()) d.dialCommand = "ATDT";
  std::vector<std::pair<int, std::string>> records = {{1, headerRecord()},
                                                      {2, sharedValueRecord(d.dialCommand)},
                                                      {3, sharedValueRecord(d.longDistancePlus)},
                                                      {4, sharedValueRecord(d.longDistanceMinus)}};
  for (int n = std::max(from, 1); n <= std::min(through, directoryEntries); ++n)
    records.emplace_back(n + 4, blankEntryRecord());
  writeRecords(records);
}

void DirectoryFile::close() {
  onDirectory([&] { file_.close(); });
  writable_ = false;
}

}  // namespace telvaro

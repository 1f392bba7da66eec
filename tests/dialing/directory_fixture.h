// Directory files for the dialing tests: entries by their typed values, a whole file with
// some entries set, and the keys that reach the "Dial entry #:" prompt.
#pragma once

#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "dialing/dialing.h"
#include "support/scenario.h"
#include "text/record.h"
#include "text/text.h"

namespace telvaro::test {

struct TypedEntry {
  std::string_view name, number;
  std::string_view baud = "1200", parity = "N", dataBits = "8", stopBits = "1";
  std::string_view echo = "N", messages = "N";
  int stripCount = 0;
  std::string_view strip = "";  // padded with "/"
  std::string_view pacing = "";
};

inline DirectoryEntry entryOf(const TypedEntry& t) {
  DirectoryEntry e = blankEntry();
  e.name = padded(t.name, DirectoryEntry::nameWidth);
  std::string number(DirectoryEntry::numberWidth, ' ');
  putRightJustified(number, 0, number.size(), t.number);
  e.number = number;
  e.numberLength = static_cast<int>(t.number.size());
  std::string baud(4, ' ');
  putRightJustified(baud, 0, 4, t.baud);
  e.baudRate = baud;
  e.parity = t.parity;
  e.dataBits = t.dataBits;
  e.stopBits = t.stopBits;
  e.echo = t.echo;
  e.messages = t.messages;
  e.stripCount = t.stripCount;
  e.stripString = std::string(t.strip) + std::string(26 - t.strip.size(), '/');
  e.pacing = padded(t.pacing, 3);
  e.pacingLength = static_cast<int>(t.pacing.size());
  return e;
}

inline std::string entryRecord(const TypedEntry& t) {
  std::string record = blankEntryRecord();
  encodeEntry(record, entryOf(t));
  return record;
}

// A file of 64 records: the given entries, the others blank.
inline std::string directoryWith(std::initializer_list<std::pair<int, TypedEntry>> entries,
                                 std::string_view dialCommand = "ATDT", std::string_view plus = "",
                                 std::string_view minus = "") {
  std::string file = initialDirectory(dialCommand, plus, minus);
  for (const auto& [n, typed] : entries)
    file.replace(static_cast<std::size_t>(n + 3) * recordLength, recordLength, entryRecord(typed));
  return file;
}

inline std::string recordOf(std::string_view file, int n) {
  return std::string(file.substr(static_cast<std::size_t>(n - 1) * recordLength, recordLength));
}

// The time of day the fake clock gives at `tick`.
inline std::string timeAt(const Scenario& s, double tick) {
  std::time_t t = s.clock.startTime + static_cast<std::time_t>(tick / ticksPerSecond);
  std::tm local{};
  localtime_r(&t, &local);
  return timeOfDayText(local);
}

// Alt-D at `tick`, then `keys` typed (a carriage return ends each answer).
inline void atDirectory(Scenario& s, double tick, std::string_view keys) {
  s.press(tick, key::altD);
  s.type(tick + 1, keys);
}

}  // namespace telvaro::test

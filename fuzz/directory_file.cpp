// telvaro.dir as the dialing directory reads it: every record's fields, and the file
// opened on a real directory (a foreign one copied aside and rebuilt) and one of its four
// pages drawn.
#include <filesystem>
#include <string>
#include <tuple>

#include "dialing/directory.h"
#include "fuzz_check.h"
#include "platform/failure.h"
#include "text/record.h"
#include "support/scenario.h"

using namespace telvaro;

namespace {

using E = DirectoryEntry;

auto fieldsOf(const DirectoryEntry& e) {
  return std::tie(e.name, e.number, e.numberLength, e.baudRate, e.parity, e.dataBits, e.stopBits,
                  e.echo, e.messages, e.stripCount, e.stripString, e.pacing, e.pacingLength);
}

void checkEntry(const DirectoryEntry& e) {
  FUZZ_CHECK(e.name.size() == E::nameWidth && e.number.size() == E::numberWidth);
  FUZZ_CHECK(e.baudRate.size() == E::baudWidth && e.stripString.size() == E::stripWidth);
  FUZZ_CHECK(e.pacing.size() == E::pacingWidth);
  for (const std::string* one : {&e.parity, &e.dataBits, &e.stopBits, &e.echo, &e.messages})
    FUZZ_CHECK(one->size() == 1);
  FUZZ_CHECK(e.numberLength >= 0 && e.numberLength <= static_cast<int>(E::numberWidth));
  FUZZ_CHECK(e.stripCount >= 0 && e.stripCount <= 3);
  FUZZ_CHECK(e.pacingLength >= 0 && e.pacingLength <= static_cast<int>(E::pacingWidth));
  FUZZ_CHECK(e.numberValue().size() == static_cast<std::size_t>(e.numberLength));
  FUZZ_CHECK(pageRow(60, e).size() <= 79);
  // What was read, stored again, reads back the same.
  std::string record = blankEntryRecord();
  encodeEntry(record, e);
  FUZZ_CHECK(record.size() == recordLength);
  FUZZ_CHECK(fieldsOf(decodeEntry(record)) == fieldsOf(e));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static test::Scenario* scenario = [] {
    auto* made = new test::Scenario;
    made->useBuiltInDefaults();
    return made;
  }();
  Program& p = scenario->program;
  const std::string_view contents = fuzz::bytesOf(data, size);
  for (std::size_t at = 0; at < contents.size(); at += recordLength)
    checkEntry(decodeEntry(contents.substr(at, recordLength)));

  std::filesystem::remove(scenario->dir / directoryBackupName);
  scenario->dir.write(directoryFileName, contents);
  p.dialing = DialingState{};
  const bool foreign = contents.substr(0, fileMarker.size()) != fileMarker;
  try {
    DirectoryFile directory(p);
    // Nothing of a file that had to be rebuilt is lost: it is kept aside whole.
    if (foreign && !contents.empty())
      FUZZ_CHECK(scenario->dir.read(directoryBackupName) == contents);
    p.dialing.directoryPage = 1 + static_cast<int>(size % (directoryEntries / entriesPerPage));
    displayPage(p, directory);
    FUZZ_CHECK(p.screen.row() >= 1 && p.screen.row() <= Screen::rows);
    const int first = firstEntryOfPage(p);
    for (int n = first; n < first + entriesPerPage; ++n) checkEntry(directory.entry(n));
    directory.close();
  } catch (const Failure& failure) {
    std::fprintf(stderr, "failure %d: %s\n", failure.code, failure.detail.c_str());
    FUZZ_CHECK(!"a directory file of any contents opens and shows");
  }
  return 0;
}

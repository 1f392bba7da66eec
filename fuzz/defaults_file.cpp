// telvaro.def as start-up reads it: parsed, put in force, its open string taken apart.
#include <string>

#include "fuzz_check.h"
#include "platform/failure.h"
#include "serial/serial.h"
#include "settings/settings.h"
#include "support/scenario.h"

using namespace telvaro;

namespace {

bool sameTable(const DefaultsTable& a, const DefaultsTable& b) {
  return a.label == b.label && a.value == b.value;
}

// What saving keeps of a text: the format has no room for a quote or 0x1A.
std::string saved(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '"' && c != '\x1a') out += c;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DefaultsTable table = builtInDefaults();
  if (readDefaultsFile(fuzz::bytesOf(data, size), table) != DefaultsFile::Complete) {
    // A refused file leaves the table as it was.
    FUZZ_CHECK(sameTable(table, builtInDefaults()));
    return 0;
  }

  // Whatever was read is saved and read back as itself (less what the format cannot hold).
  DefaultsTable expected = table;
  for (int n = 1; n <= settingCount; ++n) {
    expected.label[n] = saved(expected.label[n]);
    expected.value[n] = saved(expected.value[n]);
  }
  DefaultsTable again;
  FUZZ_CHECK(parseDefaultsFile(formatDefaultsFile(table), again));
  FUZZ_CHECK(sameTable(again, expected));

  static test::Scenario* scenario = new test::Scenario;
  Program& p = scenario->program;
  p.defaults = table;
  applyDefaults(p);
  const WorkingSettings& settings = p.settings;
  // The first character and a colon; an empty setting leaves the colon alone.
  FUZZ_CHECK(settings.loggedDrive.size() <= 2 && settings.loggedDrive.back() == ':');
  FUZZ_CHECK(settings.stripCount >= 0 && settings.stripCount <= 3);
  FUZZ_CHECK(settings.crSubstitute.size() <= 1);
  for (int k = 1; k <= 3; ++k) FUZZ_CHECK(settings.replaceChars[k].size() <= 1);
  try {
    ParsedOpenString parsed = parseOpenString(settings.openString);
    FUZZ_CHECK(parsed.device == "COM1:" || parsed.device == "COM2:");
  } catch (const Failure& failure) {
    FUZZ_CHECK(failure.code == code::badFileName);
  }
  return 0;
}

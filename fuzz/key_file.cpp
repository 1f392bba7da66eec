// telvaro.key as start-up reads it: 41 records of 128 bytes, or anything else.
#include <string>

#include "fkeys/fkeys.h"
#include "fuzz_check.h"

using namespace telvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FunctionKeyTable table;
  table.text[7] = "left over";
  const bool valid = decodeKeyFile(fuzz::bytesOf(data, size), table);
  for (int k = 1; k <= functionKeyCount; ++k) {
    FUZZ_CHECK(table.text[k].size() <= static_cast<std::size_t>(keyTextLength));
    if (!valid) FUZZ_CHECK(table.text[k].empty());
  }
  if (!valid) return 0;

  // The table as read, written back, reads back the same.
  const std::string file = keyFileOf(table);
  FUZZ_CHECK(file.size() == (functionKeyCount + 1) * static_cast<std::size_t>(keyRecordLength));
  FunctionKeyTable again;
  FUZZ_CHECK(decodeKeyFile(file, again));
  FUZZ_CHECK(again.text == table.text);
  return 0;
}

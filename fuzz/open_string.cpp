// The open string the settings build ("COM1:300,E,7,1,CS,DS"), and the data-format command
// made from the line parameters it came from.
#include <algorithm>
#include <array>
#include <string>

#include "fuzz_check.h"
#include "platform/failure.h"
#include "serial/serial.h"
#include "settings/settings.h"

using namespace telvaro;

namespace {

// The first four comma-separated items, as settings 1 to 4 would hold them.
LineParameters lineOf(std::string_view text) {
  std::array<std::string, 4> item;
  for (std::string& field : item) {
    // Without a comma the whole rest becomes the item and the text runs empty, so later items are
    // empty strings: "300,E" gives "300", "E", "", "".
    const std::size_t comma = text.find(',');
    field = std::string(text.substr(0, comma));
    text = comma == text.npos ? std::string_view() : text.substr(comma + 1);
  }
  return {item[0], item[1], item[2], item[3]};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::bytesOf(data, size);
  try {
    const ParsedOpenString parsed = parseOpenString(text);
    const LineFormat& f = parsed.format;
    FUZZ_CHECK(parsed.device == "COM1:" || parsed.device == "COM2:");
    FUZZ_CHECK(std::find(lineSpeeds.begin(), lineSpeeds.end(), f.baud) != lineSpeeds.end());
    // The view's length leaves out the terminating zero, so a parity of '\0' fails here too.
    FUZZ_CHECK(std::string_view("NEOMS").find(f.parity) != std::string_view::npos);
    FUZZ_CHECK(f.dataBits >= 4 && f.dataBits <= 8);
    // Four data bits are accepted only together with a parity setting.
    FUZZ_CHECK(f.parity != 'N' || f.dataBits >= 5);
    FUZZ_CHECK(f.stopBits == 1 || f.stopBits == 2);
    for (int ms : {parsed.clearToSendMs, parsed.dataSetReadyMs, parsed.carrierDetectMs})
      FUZZ_CHECK(ms >= 0 && ms <= 65535);
    if (!f.raiseRts) FUZZ_CHECK(parsed.clearToSendMs == 0);
  } catch (const Failure& failure) {
    // A refused string must carry this one code; any other aborts the run.
    FUZZ_CHECK(failure.code == code::badFileName);
  }

  // Runs on the same bytes even when the parse refused them, and outside the try, so a Failure
  // thrown here ends the run.
  const std::string command = dataFormatCommand(lineOf(text));
  // The size is tested first, which keeps the index 2 in range.
  FUZZ_CHECK(command.size() == 3 && command.starts_with("F ") && command[2] >= '0' &&
             command[2] <= '4');
  return 0;
}

// The open string grammar and the modem's data-format command.
#include <gtest/gtest.h>

#include "platform/failure.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace telvaro {
namespace {

// Table-driven checks of parseOpenString and dataFormatCommand; no device is opened. Each accepted
// string is paired with the whole ParsedOpenString it must produce, built by the helpers below
// from the values that hold when no option is given. Rejected strings must throw a Failure
// carrying badFileName. The data-format test stands apart and works on LineParameters, whose
// fields are text.
struct Accepted {
  const char* openString;
  ParsedOpenString expected;
};

// The default arguments are the waits expected when an option is absent: 1000 ms for CTS and DSR,
// none for carrier. An option without a number means 0, so "CS,DS" is written as 0, 0, and
// "CS250,DS2000,CD500" as 250, 2000, 500.
ParsedOpenString parsed(const char* device, int baud, char parity, int dataBits, int stopBits,
                        int ctsMs = 1000, int dsrMs = 1000, int cdMs = 0) {
  ParsedOpenString s;
  s.device = device;
  s.format = LineFormat{baud, parity, dataBits, stopBits, true, false};
  s.clearToSendMs = ctsMs;
  s.dataSetReadyMs = dsrMs;
  s.carrierDetectMs = cdMs;
  return s;
}

// Changes the RTS flag only. The caller must also pass a CTS wait of 0, because RS cancels that
// wait even where the string says CS1000; the DSR wait stays at 1000.
ParsedOpenString withRtsOff(ParsedOpenString s) {
  s.format.raiseRts = false;
  return s;
}

ParsedOpenString withLfAndParityCheck(ParsedOpenString s) {
  s.lineFeedAfterCr = true;
  s.format.checkParity = true;
  return s;
}

TEST(OpenString, AcceptedStringsAndWhatTheyMean) {
  // Parity may be typed in lower case but is expected in upper case: "COM2:75,o,4,2" gives 'O'.
  // The options may come in either order, as "DS,CS" shows.
  const Accepted cases[] = {
      {"COM1:300,E,7,1,CS,DS", parsed("COM1:", 300, 'E', 7, 1, 0, 0)},
      {"COM1:300,E,7,1", parsed("COM1:", 300, 'E', 7, 1)},
      {"COM1:1200,N,8,1,CS,DS", parsed("COM1:", 1200, 'N', 8, 1, 0, 0)},
      {"COM2:75,o,4,2", parsed("COM2:", 75, 'O', 4, 2)},
      {"COM1:110,s,6,1,DS,CS", parsed("COM1:", 110, 'S', 6, 1, 0, 0)},
      {"COM1:1800,M,5,2,CS250,DS2000,CD500", parsed("COM1:", 1800, 'M', 5, 2, 250, 2000, 500)},
      {"COM1:150,N,5,1,CD", parsed("COM1:", 150, 'N', 5, 1)},
      {"COM1:600,e,7,1,CS0", parsed("COM1:", 600, 'E', 7, 1, 0)},
      {"COM1:2400,N,8,1", parsed("COM1:", 2400, 'N', 8, 1)},
      {"COM1:4800,N,8,1", parsed("COM1:", 4800, 'N', 8, 1)},
      {"COM1:9600,N,8,1", parsed("COM1:", 9600, 'N', 8, 1)},
      {"COM1:19200,N,8,1", parsed("COM1:", 19200, 'N', 8, 1)},
      // The speeds of today's adapters; the device itself may still refuse one.
      {"COM1:38400,N,8,1", parsed("COM1:", 38400, 'N', 8, 1)},
      {"COM1:57600,E,7,1", parsed("COM1:", 57600, 'E', 7, 1)},
      {"COM1:115200,N,8,1,CS,DS", parsed("COM1:", 115200, 'N', 8, 1, 0, 0)},
      {"COM2:230400,N,8,2", parsed("COM2:", 230400, 'N', 8, 2)},
      // Above the table any whole number: what a board runs at, termios constant or not.
      {"COM1:250000,N,8,1", parsed("COM1:", 250000, 'N', 8, 1)},
      {"COM1:230401,N,8,1", parsed("COM1:", 230401, 'N', 8, 1)},
      {"COM1:460800,N,8,1", parsed("COM1:", 460800, 'N', 8, 1)},
      {"COM1:1000000,N,8,1", parsed("COM1:", 1000000, 'N', 8, 1)},
      {"COM1:3000000,N,8,1", parsed("COM1:", 3000000, 'N', 8, 1)},
      {"COM1:4000000,E,7,1", parsed("COM1:", 4000000, 'E', 7, 1)},
      // Without RTS raised the modem has nothing to answer with CTS: no CTS wait at all.
      {"COM1:300,E,7,1,RS", withRtsOff(parsed("COM1:", 300, 'E', 7, 1, 0, 1000))},
      {"COM1:300,E,7,1,CS1000,RS", withRtsOff(parsed("COM1:", 300, 'E', 7, 1, 0, 1000))},
      {"COM1:300,E,7,1,PE,DS,LF", withLfAndParityCheck(parsed("COM1:", 300, 'E', 7, 1, 1000, 0))},
      // A repeated option: the last one counts.
      {"COM1:300,E,7,1,CS,CS40", parsed("COM1:", 300, 'E', 7, 1, 40, 1000)},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.openString);
    EXPECT_EQ(parseOpenString(c.openString), c.expected);
  }
}

TEST(OpenString, EverythingOutsideTheGrammarIsBadFileName) {
  // Most entries spoil a valid string in one place. 14400 and 74880 fall between the listed
  // speeds, and 4000001 is one above the highest speed accepted above. Option names must be in
  // upper case, unlike the parity letter.
  const char* rejected[] = {
      "COM1:300,E,8,1",   // 8 data bits need parity N
      "COM1:300,N,4,1",   // 4 data bits need a parity
      "COM1:1000,N,8,1",  // not one of the speeds
      "COM1:14400,N,8,1",   "COM1:4000001,N,8,1",  "COM1:74880,N,8,1",    "COM1:300,N,9,1",
      "COM1:300,E,3,1",     "COM1:300,E,7,0",      "COM1:300,E,7,3",      "COM1:300,X,7,1",
      "COM1:300,EE,7,1",    "COM1:300,,7,1",       "COM1:,E,7,1",         "COM1:300",
      "COM1:300,E,7",       "COM1:300,E,7,1,",     "COM1:300,E,7,1,,CS",  "COM1:300,E,7,1,XX",
      "COM1:300,E,7,1,cs",  "COM1:300,E,7,1,CS1x", "COM1:300,E,7,1,CS-5", "COM1:300,E,7,1,CS99999",
      "COM1:300,E,7,1,LF2", "COM1: 300,E,7,1",     "COM1:300, E,7,1",     "COM3:300,E,7,1",
      "COM1300,E,7,1",      "com1:300,E,7,1",      "LPT1:300,E,7,1",      "",
      "COM1:+300,E,7,1",    "COM1:0300x,E,7,1",
  };
  for (const char* openString : rejected) {
    SCOPED_TRACE(openString);
    try {
      parseOpenString(openString);
      // Reached only when the parser returned normally. It records the failure without leaving the
      // loop, so the remaining strings are still tried.
      ADD_FAILURE() << "accepted";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code, code::badFileName);
    }
  }
}

// Eight data bits give "F 4" whatever the parity. With fewer, the parity decides, in either case:
// E gives 3, O gives 2, S gives 1, and N, M or an empty parity gives 0.
TEST(DataFormatCommand, ChosenFromDataBitsAndParity) {
  struct Case {
    const char* dataBits;
    const char* parity;
    const char* command;
  };
  const Case cases[] = {
      {"8", "N", "F 4"}, {"8", "E", "F 4"}, {"8", "S", "F 4"}, {"7", "E", "F 3"},
      {"7", "O", "F 2"}, {"7", "S", "F 1"}, {"7", "N", "F 0"}, {"7", "M", "F 0"},
      {"5", "e", "F 3"}, {"6", "o", "F 2"}, {"4", "s", "F 1"}, {"7", "", "F 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dataBits) + c.parity);
    // The parity comes before the data bits here, the reverse of the order in Case. Speed and stop
    // bits stay fixed because the cases do not vary them.
    LineParameters line{"300", c.parity, c.dataBits, "1"};
    EXPECT_EQ(dataFormatCommand(line), c.command);
  }
}

}  // namespace
}  // namespace telvaro

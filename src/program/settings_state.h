// The records of the settings: the 29 program defaults as a table of texts, and the
// working settings derived from them. Indexes count from 1, as in the defaults table.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace telvaro {

inline constexpr int settingCount = 29;

// Positions of the settings in the table.
namespace setting {
inline constexpr int baudRate = 1, parity = 2, dataBits = 3, stopBits = 4, echo = 5, messages = 6,
                     strip1 = 7, replace1 = 8, pacing = 13, loggedDrive = 14, marginWidth = 15,
                     screenDumpFile = 16, redialDelay = 17, connectPrompt = 18, line25Help = 19,
                     foreground = 20, background = 21, highIntensity = 22, printPort = 23,
                     printInit = 24, printWidth = 25, commPort = 26, commInit = 27,
                     modemCommand = 28, crSubstitute = 29;
}

struct DefaultsTable {
  std::array<std::string, settingCount + 1> label;  // [0] unused
  std::array<std::string, settingCount + 1> value;
};

struct LineParameters {
  std::string baud, parity, dataBits, stopBits;
  bool operator==(const LineParameters&) const = default;
};

struct WorkingSettings {
  LineParameters current;
  LineParameters defaultLine;  // settings 1 to 4 as last applied; resetLineToDefaults copies it
  std::string defaultOpenString, openString;
  bool defaultEchoOn = false, echoOn = false;
  bool defaultMessagesOn = false, messagesOn = false;
  int defaultStripCount = 0, stripCount = 0;
  // Slots 1 to 3 ([0] unused). A strip slot is one character; a replace slot is one
  // character or empty (the stripped character is deleted).
  std::array<std::string, 4> defaultStripChars, stripChars;
  std::array<std::string, 4> defaultReplaceChars, replaceChars;
  std::string defaultPacingOption, pacingOption;
  std::string loggedDrive = "A:";
  std::int16_t marginWidth = 70;
  std::string screenDumpFile;
  std::int16_t redialDelay = 20;
  std::string connectPrompt;
  bool line25Help = true;
  std::int16_t foreground = 7, background = 0, highIntensity = 15;
  std::string printPort, printInit;
  std::string commPort, commInit;
  std::uint16_t lineControlPort = 0x3FB, lineStatusPort = 0x3FD;
  std::string modemCommand;
  std::string crSubstitute;  // empty or one character
  // A port's speed given on the command line for the run ("COM1:" to 250000): it stands
  // in for the stored "Baud rate" whenever the defaults are applied, and is never saved.
  std::map<std::string, int, std::less<>> runSpeeds;
};

}  // namespace telvaro

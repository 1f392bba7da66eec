// The 29 program defaults and the working settings derived from them, the defaults file
// telvaro.def that keeps them, and the screens that change them (the parameters menu and
// the defaults editor, whose commands commands/commands.h declares with the others).
// Settings are stored and edited as text; they become numbers and flags only when
// applied. Indexes count from 1, as in the defaults table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/record.h"
#include "text/text.h"

namespace telvaro {

struct Program;

inline constexpr int settingCount = 29;
inline constexpr std::string_view defaultsFileName = "telvaro.def";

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

// The built-in table.
const DefaultsTable& builtInDefaults();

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
};

// Derives the working settings from the program's table, normalising some values in
// place. A printer that refuses the width goes to the trap (its rule lets the application
// go on with the next step).
void applyDefaults(Program& p);
void resetLineToDefaults(WorkingSettings& settings);

// The defaults file; `loadDefaults` below does the whole start-up step.
std::string formatDefaultsFile(const DefaultsTable& table);
// What a file's contents hold: a complete file of this version (then in `table`), a file
// without the markers where they belong, or one that ends before it is complete.
enum class DefaultsFile { Complete, Foreign, EndsEarly };
DefaultsFile readDefaultsFile(std::string_view contents, DefaultsTable& table);
// True for a complete file (then in `table`).
bool parseDefaultsFile(std::string_view contents, DefaultsTable& table);

// Start-up's defaults: opening fails at Site::DefaultsOpen, reading (a file that ends early
// included) at Site::DefaultsRead; both go on through the trap's start-up resume points.
// A file with other markers is re-initialised here.
void loadDefaults(Program& p);
void reinitializeDefaults(Program& p);
void restoreBuiltInDefaults(Program& p);
void saveDefaults(Program& p);

// The parameter display of the parameters menu, from the cursor: the line parameters of
// the open string in reverse video, then echo, messages, stripping and pacing, and a line
// per strip pair in use.
void showLineParameters(Program& p);

}  // namespace telvaro

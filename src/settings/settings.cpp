// The built-in defaults table and its application to the working settings.
#include "settings/settings.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "program/program.h"
#include "errors/errors.h"
#include "platform/platform.h"

namespace telvaro {

namespace {

struct BuiltInSetting {
  const char* label;
  const char* value;
};

// Table order is the file order and the editor's order.
constexpr BuiltInSetting builtInTable[settingCount] = {
    {"Baud rate", "300"},
    {"Parity", "E"},
    {"Data bits", "7"},
    {"Stop bits", "1"},
    {"Echo", "N"},
    {"Messages", "N"},
    {"Strip #1", "0"},
    {"Replace #1", "0"},
    {"Strip #2", "0"},
    {"Replace #2", "0"},
    {"Strip #3", "0"},
    {"Replace #3", "0"},
    {"Pacing P=", ""},
    {"Logged Drive", "A:"},
    {"Margin Width", "70"},
    {"Screendump File", "A:SCRNDUMP.QDX"},
    {"Redial Delay", "20"},
    {"Connect Prompt", "CONNECTED"},
    {"Line 25 help", "Y"},
    {"Foreground", "7"},
    {"Background", "0"},
    {"High inten.", "15"},
    {"Print port", "LPT1:"},
    {"Print init.", ""},
    {"Print width", "80"},
    {"Comm. port", "COM1:"},
    {"Comm. init.", ",CS,DS"},
    {"Modem Cmnd.", ""},
    {"C/R subst.", "}"},
};

DefaultsTable makeBuiltInTable() {
  DefaultsTable table;
  for (int n = 1; n <= settingCount; ++n) {
    table.label[n] = builtInTable[n - 1].label;
    table.value[n] = builtInTable[n - 1].value;
  }
  return table;
}

// Numeric fields are 16-bit; an out-of-range setting saturates rather than wraps, so a
// margin of 99999 means "very wide", never a negative column.
std::int16_t value16(std::string_view text) {
  return static_cast<std::int16_t>(std::clamp(decimalValue(text), INT16_MIN, INT16_MAX));
}

// "Y" turns the flag on; anything else is stored as "N".
bool yesNoSetting(std::string& value) {
  toUpperCase(value);
  if (value == "Y") return true;
  value = "N";
  return false;
}

// The character code of a strip or replace setting, 0 when out of use. Codes outside
// 0-255 (after rounding) reset the stored value to "0".
int characterCodeSetting(std::string& value) {
  const int code = decimalValue(value);
  if (code <= 0 || code > 255) {
    value = "0";
    return 0;
  }
  return code;
}

}  // namespace

const DefaultsTable& builtInDefaults() {
  static const DefaultsTable table = makeBuiltInTable();
  return table;
}

void applyDefaults(Program& p) {
  WorkingSettings& s = p.settings;
  auto& v = p.defaults.value;
  // The line parameters as stored; the serial open validates them.
  s.defaultLine = {v[setting::baudRate], v[setting::parity], v[setting::dataBits],
                   v[setting::stopBits]};
  for (const auto& [port, baud] : s.runSpeeds)
    if (sameIgnoringCase(port, v[setting::commPort])) s.defaultLine.baud = std::to_string(baud);
  s.current = s.defaultLine;
  // Echo and messages: "Y" on, anything else normalised to "N".
  s.defaultEchoOn = yesNoSetting(v[setting::echo]);
  s.defaultMessagesOn = yesNoSetting(v[setting::messages]);
  // Strip slots; a slot counts even when an earlier one is unused.
  s.defaultStripCount = 0;
  for (int k = 1; k <= 3; ++k) {
    const int code = characterCodeSetting(v[setting::strip1 + 2 * (k - 1)]);
    s.defaultStripChars[k] = std::string(1, static_cast<char>(code));
    if (code != 0) ++s.defaultStripCount;
  }
  // Replace slots; code 0 means the stripped character is deleted.
  for (int k = 1; k <= 3; ++k) {
    const int code = characterCodeSetting(v[setting::replace1 + 2 * (k - 1)]);
    s.defaultReplaceChars[k] = code == 0 ? std::string() : std::string(1, static_cast<char>(code));
  }
  // Pacing option for transmissions that name none.
  const std::string& pacing = v[setting::pacing];
  s.defaultPacingOption = pacing.empty() ? std::string() : "=P" + pacing;
  // Logged drive: first character and a colon, case kept.
  std::string& drive = v[setting::loggedDrive];
  drive = drive.substr(0, 1) + ":";
  s.loggedDrive = drive;
  // Margin, dump file, redial delay, connect prompt as stored (upper-cased below).
  s.marginWidth = value16(v[setting::marginWidth]);
  s.screenDumpFile = v[setting::screenDumpFile];
  s.redialDelay = value16(v[setting::redialDelay]);
  s.connectPrompt = v[setting::connectPrompt];
  // Help line: shown unless "N"; the upper-cased value is kept otherwise.
  toUpperCase(v[setting::line25Help]);
  s.line25Help = v[setting::line25Help] != "N";
  // Colours.
  s.foreground = value16(v[setting::foreground]);
  s.background = value16(v[setting::background]);
  s.highIntensity = value16(v[setting::highIntensity]);
  // Printer; a device that refuses the width does not stop the rest.
  s.printPort = v[setting::printPort];
  s.printInit = v[setting::printInit];
  trapped(p, Site::PrinterWidth, Resume::NextDefaultStep,
          [&] { p.os.printers.setWidth(s.printPort, decimalValue(v[setting::printWidth])); });
  // The stored connect prompt becomes upper case; in force from the next application.
  toUpperCase(v[setting::connectPrompt]);
  // Register addresses: only an exact "COM1:" is the first port.
  s.commPort = v[setting::commPort];
  const bool firstPort = s.commPort == "COM1:";
  s.lineStatusPort = firstPort ? 0x3FD : 0x2FD;
  s.lineControlPort = firstPort ? 0x3FB : 0x2FB;
  // The open string from port, line parameters and options.
  s.commInit = v[setting::commInit];
  const LineParameters& line = s.defaultLine;
  s.defaultOpenString = s.commPort + line.baud + "," + line.parity + "," + line.dataBits + "," +
                        line.stopBits + s.commInit;
  // Modem prefix and the carriage-return stand-in (first character only).
  s.modemCommand = v[setting::modemCommand];
  s.crSubstitute = v[setting::crSubstitute].substr(0, 1);
  // Put the defaults in force.
  resetLineToDefaults(s);
}

void resetLineToDefaults(WorkingSettings& s) {
  s.openString = s.defaultOpenString;
  s.current = s.defaultLine;
  s.echoOn = s.defaultEchoOn;
  s.messagesOn = s.defaultMessagesOn;
  s.stripCount = s.defaultStripCount;
  s.stripChars = s.defaultStripChars;
  s.replaceChars = s.defaultReplaceChars;
  s.pacingOption = s.defaultPacingOption;
}

}  // namespace telvaro

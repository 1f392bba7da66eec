// Alt-P: the communications parameters menu. It shows the line in force and switches
// the line to one of four fixed sets or back to the defaults. A set the line refuses
// leaves the line that worked in force (switchLine), and the menu says so.
#include <array>
#include <string>

#include "transfer/command_end.h"
#include "console/console.h"
#include "program/program.h"
#include "errors/errors.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace telvaro {

namespace {

// Not constexpr: a std::string that outlives constant evaluation is not a constant.
const std::array<LineParameters, 4> fixedSets = {{
    {"300", "E", "7", "1"},
    {"300", "N", "8", "1"},
    {"300", "O", "7", "1"},
    {"300", "S", "7", "1"},
}};

constexpr std::string_view keptText = "(Present parameters still in effect)";

// The code of a slot's character right-aligned in three columns.
std::string code3(const std::string& slot) {
  const std::string digits = std::to_string(slot.empty() ? 0 : static_cast<std::uint8_t>(slot[0]));
  return std::string(3 - digits.size(), ' ') + digits;
}

void drawMenu(Program& p) {
  beep(p);
  normalColours(p);
  print(p, "\f");
  printLine(p);
  printLine(p, "===COMMUNICATIONS PARAMETERS===");
  printLine(p);
  print(p, "Present parameters: ");
  showLineParameters(p);
  printLine(p, "Options:");
  printLine(p, "   1 -  300,E,7,1  (text)      2 -  300,N,8,1  (binary)");
  printLine(p, "   3 -  300,O,7,1  (text)      4 -  300,S,7,1  (text)");
  printLine(p, std::string(15, ' ') + "F - reset params to defaults");
  printLine(p, std::string(15, ' ') + "X - exit to terminal");
  printLine(p, "Choose: ");
  printLine(p);
  highlightColours(p);
  printLine(p, "NOTICE: Changing parameters will drop an established connection!");
  normalColours(p);
}

// "F": the line first, so that a refused one leaves echo, messages, stripping and pacing
// as they were too; then the rest of the defaults.
void resetToDefaults(Program& p) {
  WorkingSettings& s = p.settings;
  switchLine(p, s.defaultLine, s.defaultOpenString);
  resetLineToDefaults(s);
}

void chooseSet(Program& p, int choice) {
  WorkingSettings& s = p.settings;
  const LineParameters& set = fixedSets[static_cast<std::size_t>(choice - 1)];
  showCursor(p, true);
  switchLine(p, set,
             s.commPort + set.baud + "," + set.parity + "," + set.dataBits + "," + set.stopBits +
                 s.commInit);
}

// 'X', 'F' or '1' to '4'; other keys beep. An extended key is two characters: its 0 is
// no choice, its code may be one (Alt-M, code 50, is "2").
char readChoice(Program& p) {
  for (;;) {
    const char key = upperCase(readKey(p));
    if (key == 'X' || key == 'F' || (key >= '1' && key <= '4')) return key;
    beep(p);
  }
}

void printKept(Program& p) {
  printLine(p, std::string(keptText) + std::string(35, ' '));
}

}  // namespace

void showLineParameters(Program& p) {
  const WorkingSettings& s = p.settings;
  // The ten characters after a five-character port name; fewer of a short open string.
  reverseColours(p);
  print(p, s.openString.size() > 5 ? std::string_view(s.openString).substr(5, 10) : "");
  normalColours(p);
  printLine(p, std::string(35, ' '));
  printLine(p);
  printLine(p, std::string("Echo-") + (s.echoOn ? "Y" : "N") + " Mesg-" +
                   (s.messagesOn ? "Y" : "N") + " Strip-" +
                   (s.stripCount == 0 ? "N" : std::to_string(s.stripCount)) + " Pace-" +
                   (s.pacingOption.empty() ? "N" : s.pacingOption));
  for (int slot = 1; slot <= s.stripCount && slot <= 3; ++slot)
    printLine(p, "Strip #" + std::to_string(slot) + " - /" + code3(s.stripChars[slot]) + "/" +
                     (s.replaceChars[slot].empty() ? "000" : code3(s.replaceChars[slot])) + "/");
  printLine(p);
}

LoopEntry parametersMenu(Program& p) {
  drawMenu(p);
  locate(p, 13, 9);
  showCursor(p, true);
  const char choice = readChoice(p);
  if (choice == 'X') {
    printLine(p, "X");
    printLine(p);
    printKept(p);
  } else {
    const bool reset = choice == 'F';
    printLine(p, reset ? "F" : numberText(choice - '0'));
    if (trapped(p, Site::ParametersMenuLine, Resume::ParametersKept,
                [&] { reset ? resetToDefaults(p) : chooseSet(p, choice - '0'); })) {
      if (reset) send(p, "\r");  // one more line end after the new set-up
      printLine(p);
      print(p, reset ? "Parameters reset to:" : "New parameters are: ");
      showLineParameters(p);
    } else {
      printKept(p);
    }
  }
  printLine(p, proceedText);
  return endCommand(p);
}

}  // namespace telvaro

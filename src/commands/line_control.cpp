// Alt-B, the line-control prompt: a break of a given length, or DTR or RTS set, cleared
// or turned over for a given time and back, on the open line; or the watch on DCD and RI
// for row 25 switched on or off. It reads as the other
// prompts at the cursor do, and the terminal goes on after "===Proceed ...".
#include <optional>
#include <string>

#include "commands/commands.h"
#include "console/console.h"
#include "serial/serial.h"

namespace telvaro {

namespace {

// A length in milliseconds, 1 to the longest; nothing for anything else.
std::optional<int> askMillis(Program& p, const std::string& question) {
  print(p, question);
  const std::string entry = readInputLine(p, 5);
  newLine(p);
  if (entry.empty() || entry.find_first_not_of("0123456789") != std::string::npos) return {};
  const int millis = std::stoi(entry);
  if (millis < 1 || millis > longestLineAction) return {};
  return millis;
}

// The action asked for; none for none, and none after W, which is done here.
std::optional<LineAction> askAction(Program& p, bool& watchToggled) {
  printLine(p, "===LINE CONTROL===");
  print(p, "B - break   D - DTR   R - RTS   W - watch DCD/RI   (other: none): ");
  const char line = readReply(p);
  newLine(p);
  if (line == 'W') {
    watchModemLines(p, !p.line.watchLines);
    watchToggled = true;
    printLine(p, p.line.watchLines ? "Row 25 tells changes of DCD and RI."
                                   : "DCD and RI no longer watched.");
    return {};
  }
  if (line == 'B') {
    std::optional<int> millis = askMillis(p, "Break length in ms: ");
    if (!millis) return {};
    return LineAction{LineAction::Line::Break, LineAction::Change::Pulse, *millis};
  }
  if (line != 'D' && line != 'R') return {};
  LineAction action{line == 'D' ? LineAction::Line::Dtr : LineAction::Line::Rts};
  print(p, std::string(line == 'D' ? "DTR" : "RTS") + ": S - set   C - clear   P - pulse: ");
  const char change = readReply(p);
  newLine(p);
  if (change == 'S' || change == 'C') {
    action.change = change == 'S' ? LineAction::Change::Set : LineAction::Change::Clear;
    return action;
  }
  if (change != 'P') return {};
  std::optional<int> millis = askMillis(p, "Pulse length in ms: ");
  if (!millis) return {};
  action.millis = *millis;
  return action;
}

}  // namespace

LoopEntry lineControlCommand(Program& p) {
  beep(p);
  newLine(p);
  bool watchToggled = false;
  if (std::optional<LineAction> action = askAction(p, watchToggled)) {
    controlLine(p, *action);
    printLine(p, "Done.");
  } else if (!watchToggled) {
    printLine(p, "Nothing done.");
  }
  printLine(p, proceedText);
  return {};
}

}  // namespace telvaro

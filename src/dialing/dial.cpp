// Placing calls: a directory entry with its own line parameters and switches, a typed
// number with the defaults, and the redial loop of Alt-Q, the one place that reads the
// modem's answer itself. Times are clock ticks.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "transfer/command_end.h"
#include "console/console.h"
#include "dialing/directory.h"
#include "errors/errors.h"
#include "serial/serial.h"
#include "settings/settings.h"
#include "text/record.h"
#include "transfer/transfer.h"

namespace telvaro {

namespace {

constexpr double settleTicks = 15;     // after the line set-up, before the dial command
constexpr double modemWaitTicks = 40;  // between looks for the modem's first characters
constexpr double responseTicks = 90;   // for the rest of the response
constexpr double redialStepTicks = 20;
constexpr std::size_t pairWidth = 8;  // "ccc/rrr/"

// The slots of the strip/convert pairs an entry puts in force.
struct StripPairs {
  int count = 0;
  std::array<std::string, 4> stripChars, replaceChars;
};

// A code of a pair: above 255 it counts as 0; with a minus sign it gives no character.
int pairCode(std::string_view digits) {
  const int code = decimalValue(digits);
  if (code < 0) fail(code::illegalFunctionCall, "strip code " + std::string(digits));
  return code > 255 ? 0 : code;
}

// Slots beyond the entry's count keep what they hold.
StripPairs stripPairsOf(const WorkingSettings& settings, const DirectoryEntry& e) {
  StripPairs pairs{e.stripCount, settings.stripChars, settings.replaceChars};
  for (int i = 0; i < e.stripCount; ++i) {
    const std::string_view group = std::string_view(e.stripString).substr(pairWidth * i, pairWidth);
    const int strip = pairCode(group.substr(0, 3));
    const int replace = pairCode(group.substr(4, 3));
    pairs.stripChars[i + 1] = std::string(1, static_cast<char>(strip));
    pairs.replaceChars[i + 1] = replace == 0 ? "" : std::string(1, static_cast<char>(replace));
  }
  return pairs;
}

// The speed as the open string takes it: the field without its leading blanks ("  75").
std::string baudOf(const DirectoryEntry& e) {
  return e.baudRate.substr(std::min(e.baudRate.find_first_not_of(' '), e.baudRate.size()));
}

std::string timeNow(Program& p) {
  return timeOfDayText(p.os.clock.localTime());
}

// The key is consumed.
bool keyPressed(Program& p) {
  return !pollKey(p).empty();
}

// A pause is silent: what a tty brought meanwhile is taken from it now.
bool modemAnswered(Program& p) {
  receiveArrived(p);
  return !receiveEmpty(p);
}

// What is waiting now, with bit 7 cleared; what arrives meanwhile waits for the next read.
std::string modemResponse(Program& p) {
  std::string text = readWaiting(p);
  for (char& c : text) c = static_cast<char>(c & 0x7f);
  return text;
}

// An entry's name as the page shows it: a control code in it is a glyph, never an act on
// the screen, and the carriage return it holds for a typed "C/R subst." shows as that.
void showName(Program& p, std::string_view name) {
  showControlText(p, name);
}

enum class Outcome { Connected, NoConnection, KeyPressed };

// The modem's response to one dial command: connected, no connection, or a key pressed.
Outcome awaitOutcome(Program& p) {
  for (;;) {
    // No time limit: only a key ends the wait for the first characters.
    do {
      if (keyPressed(p)) return Outcome::KeyPressed;
      pause(p, modemWaitTicks);
    } while (!modemAnswered(p));
    // What came, and what follows it a moment later, shown as it is.
    std::string response = modemResponse(p);
    pause(p, responseTicks);
    response += modemResponse(p);
    print(p, response);
    // The echo of the dial command alone is no outcome; after it, over the network
    // modem in the same read, may come the result.
    const std::string_view outcome = afterDialEcho(response, p.dialing.lastDialedNumber);
    if (outcome.empty()) continue;
    return outcome.find(p.settings.connectPrompt) != std::string_view::npos ? Outcome::Connected
                                                                            : Outcome::NoConnection;
  }
}

// The delay before the next dial; false when a key ends the wait. The count stops where
// it redials, so a delay of 0 or 1 redials after one step and the counter never runs on.
bool waitToRedial(Program& p) {
  for (int counter = 1;;) {
    pause(p, redialStepTicks);
    if (keyPressed(p)) return false;
    if (++counter >= p.settings.redialDelay) return true;
  }
}

// A connection: the call's time starts, and the alarm sounds until a key is pressed.
LoopEntry connected(Program& p) {
  recordCallStart(p);
  showStatusLine(p, " REMOTE COMPUTER ON LINE  *** HIT ANY KEY TO PROCEED ***");
  while (!keyPressed(p)) {
    sound(p, 600, 4);
    sound(p, 900, 4);
  }
  newLine(p);
  print(p, "===CONNECTED WITH ");
  showName(p, p.dialing.lastDialedName);
  return returnToTerminal(p);
}

// Sends on the line being redialled; false when the line could not take it (its tty
// away): the trap has shown why, and the redial ends.
bool sent(Program& p, std::string_view text) {
  return trapped(p, Site::None, Resume::PassStart, [&] { send(p, text); });
}

// The end of a redial, below what the screen shows.
LoopEntry redialEnded(Program& p) {
  if (p.screen.column() != 1) newLine(p);
  beep(p);
  printLine(p, "===REDIAL TERMINATED...back in terminal mode");
  printLine(p, proceedText);
  return returnToTerminal(p);
}

// A key ended the redial: the carriage returns abort a dial still under way. A line that
// cannot take them keeps its report on the screen.
LoopEntry terminated(Program& p) {
  if (sent(p, "\r\r")) print(p, "\f");
  return redialEnded(p);
}

}  // namespace

void recordCallStart(Program& p) {
  p.commands.callStartTime = timeOfDayText(p.os.clock.localTime());
}

std::string_view afterDialEcho(std::string_view response, std::string_view number) {
  const std::string_view tail = trailingPart(number, 4);
  const std::size_t at = response.find(tail);
  if (at == std::string_view::npos) return response;
  const std::size_t lineEnd = response.find_first_of("\r\n", at + tail.size());
  if (lineEnd == std::string_view::npos) return {};
  const std::size_t rest = response.find_first_not_of("\r\n", lineEnd);
  return rest == std::string_view::npos ? std::string_view() : response.substr(rest);
}

std::optional<LoopEntry> dialEntry(Program& p, DirectoryFile& directory, int n,
                                   const std::string& typed, bool plus, bool minus) {
  WorkingSettings& s = p.settings;
  DialingState& d = p.dialing;
  d.typedEntryNumber = typed;
  // The entry's line parameters and the open string they make.
  const DirectoryEntry e = directory.entry(n);
  const LineParameters line{baudOf(e), e.parity, e.dataBits, e.stopBits};
  const std::string openString = s.commPort + line.baud + "," + line.parity + "," + line.dataBits +
                                 "," + line.stopBits + s.commInit;
  // The strip pairs before the line: pairs the entry cannot have leave every switch and
  // the line as they were.
  StripPairs pairs;
  if (!trapped(p, Site::DialEntryStrip, Resume::DirectoryRevise,
               [&] { pairs = stripPairsOf(s, e); }))
    return std::nullopt;
  // A set the line refuses brings back the line that worked, and the trap reports it.
  if (!trapped(p, Site::DialEntryOpen, Resume::DirectoryRevise,
               [&] { switchLine(p, line, openString, LineChange::Reopen); }))
    return std::nullopt;
  // The entry's switches, pairs and pacing in force.
  s.echoOn = e.echo == "Y";
  s.messagesOn = e.messages == "Y";
  s.stripCount = pairs.count;
  s.stripChars = pairs.stripChars;
  s.replaceChars = pairs.replaceChars;
  s.pacingOption = e.pacingLength == 0 ? "" : "=P" + e.pacingValue();
  // A cleared screen names the entry; the number gets its long-distance prefix if asked.
  print(p, "\f");
  showCursor(p, true);
  print(p, "===DIALING ");
  showName(p, e.name);
  newLine(p);
  d.lastDialedName = e.name;
  std::string number = e.numberValue();
  if (plus) number = d.longDistancePlus + number;
  if (minus) number = d.longDistanceMinus + number;
  d.lastDialedNumber = number;
  // The capture file comes first: whatever it sends must reach the modem before the dial
  // command, since any byte after it aborts the dial.
  reopenCaptureFile(p);
  // Dial once the line has settled; the call's time starts with the dial command.
  pause(p, settleTicks);
  send(p, d.dialCommand + number + "\r");
  recordCallStart(p);
  directory.close();
  return returnToTerminal(p);
}

void dialManual(Program& p) {
  DialingState& d = p.dialing;
  print(p, "===DIAL PHONE #:");
  const std::string answer = readInputLine(p, 36);
  d.lastDialedName.clear();
  if (answer.empty()) {
    newLine(p);
    printLine(p, "(cancelled)");
    printLine(p, proceedText);
    showCursor(p, true);
    return;
  }
  // A leading "+" or "-" stands for its long-distance prefix.
  std::string number = answer;
  if (answer[0] == '+') number = d.longDistancePlus + answer.substr(1);
  if (answer[0] == '-') number = d.longDistanceMinus + answer.substr(1);
  d.lastDialedNumber = number;
  // The line first: should it refuse the defaults (a port re-pointed at nothing or
  // taken by another program), every switch stays as it was and nothing is dialled.
  if (!trapped(p, Site::DialManualLine, Resume::ParametersKept, [&] {
        switchLine(p, p.settings.defaultLine, p.settings.defaultOpenString, LineChange::Reopen);
        resetLineToDefaults(p.settings);
      })) {
    printLine(p, proceedText);
    showCursor(p, true);
    return;
  }
  // Dial once the line has settled; the call's time starts with the dial command.
  pause(p, settleTicks);
  send(p, d.dialCommand + number + "\r");
  recordCallStart(p);
  newLine(p);
  showCursor(p, true);
}

LoopEntry redialLastNumber(Program& p) {
  const DialingState& d = p.dialing;
  print(p, "\f");
  showStatusLine(
      p, " Redialing...  *** HIT ANY KEY TO TERMINATE ***  (redial started at " + timeNow(p) + ")");
  for (;;) {
    // Each dial is announced with a tone and the time.
    sound(p, 5000, 2);
    print(p, "===REDIALING ");
    showName(p, d.lastDialedName);
    printLine(p, " at " + timeNow(p));
    if (!sent(p, d.dialCommand + d.lastDialedNumber + "\r")) return redialEnded(p);
    switch (awaitOutcome(p)) {
      case Outcome::KeyPressed:
        return terminated(p);
      case Outcome::Connected:
        return connected(p);
      case Outcome::NoConnection:
        if (!waitToRedial(p)) return terminated(p);
        break;
    }
  }
}

}  // namespace telvaro

/*
 * Brings the program from its first screen to the terminal loop and keeps it going until it ends.
 * runProgram holds the current resume point and passes it to runFrom, which enters startup at one
 * of four steps or goes straight to the loop, then turns the exception that ended the pass into
 * the next resume point. The screens are drawn at fixed positions, and startup must load the
 * settings before it uses their colours or opens the line.
 */
#include "core/startup.h"

#include <array>
#include <string_view>

#include "core/console.h"
#include "core/terminal.h"
#include "fkeys/fkeys.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace telvaro {

namespace {

// One poll per tick, so an unanswered wait ends by itself after about 2000 ticks.
constexpr int keyWaitPolls = 2000;

// Rows 7 to 17 of the notice box, at most 62 characters each.
constexpr std::array<std::string_view, 11> noticeLines = {
    "",
    "   TELVARO is user-supported software. You may copy it and",
    "   share it freely, provided it is not sold and is passed on",
    "   unchanged, with this notice.",
    "",
    "   If you use it and find it of value, your contribution",
    "   ($25 suggested) helps keep it growing.",
    "",
    "   Please send your contribution and suggestions to the",
    "   developers, as README.md says under \"Contributing\".",
    "",
};
constexpr std::string_view makerLine =
    "            TELVARO communications program for Linux terminals";

constexpr std::array<std::string_view, 11> titleLines = {
    "      =====   TELVARO III    =====", "        Revised November 1984",
    "       Communications Program for",  "   The IBM PCjr. with Internal modem",
    "             FOR DOS 2.1",           "",
    " Press: <Home> for command summary", "        <Alt>-E if you can't see",
    "               your keyboard input", "        <Ctr>-Home for Split",
    "              Screen Operation",
};

std::string repeat(int count, std::uint8_t c) {
  return std::string(count, static_cast<char>(c));
}

// Cuts or fills to exactly `width`, so the right border stays in one column; an empty text gives a
// blank row.
std::string padded(std::string_view text, std::size_t width) {
  std::string line(text.substr(0, width));
  line.resize(width, ' ');
  return line;
}

void writeAt(Program& p, int row, int column, std::string_view text) {
  locate(p, row, column);
  print(p, text);
}

void drawNoticeScreen(Program& p) {
  writeAt(p, 1, 60, "tm");
  writeAt(p, 2, 16, repeat(15, 205) + " M O R V A N E X " + repeat(15, 205));
  writeAt(p, 4, 28, "User-Supported Software");
  writeAt(p, 6, 7, "\xd6" + repeat(62, 196) + "\xb7");
  for (int i = 0; i < 11; ++i) writeAt(p, 7 + i, 7, "\xba" + padded(noticeLines[i], 62) + "\xba");
  writeAt(p, 18, 7, "\xd3" + repeat(62, 196) + "\xbd");
  locate(p, 19, 1);
  printLine(p, makerLine);
}

void drawTitleScreen(Program& p) {
  reverseColours(p);
  writeAt(p, 1, 39, "     MAKE SURE THAT YOUR MODEM IS ON    ");
  normalColours(p);
  writeAt(p, 3, 39, "\xd5" + repeat(38, 205) + "\xb8");
  for (int i = 0; i < 5; ++i) writeAt(p, 4 + i, 39, "\xb3" + padded(titleLines[i], 38) + "\xb3");
  writeAt(p, 9, 39, "\xb3" + repeat(38, 196) + "\xb3");
  // Row 9 holds the divider, so the lower lines start one row further down: i = 5 lands on row 10
  // and i = 10 on row 15, just above the bottom border.
  for (int i = 5; i < 11; ++i) writeAt(p, 5 + i, 39, "\xb3" + padded(titleLines[i], 38) + "\xb3");
  writeAt(p, 16, 39, "\xd4" + repeat(38, 205) + "\xbe");
}

// Step 4: every piece of shared state to its initial value.
void resetSharedState(Program& p) {
  // Assigning fresh records brings back their member initialisers, such as pendingKey at -1 and
  // printoutOn at false.
  p.term = TerminalState{};
  p.transfer = TransferState{};
  p.capture = CaptureBuffer{};
  p.keys = FunctionKeyTable{};
  p.tempAltKeys = {};
  p.lastDialedNumber.clear();
  p.lastDialedName.clear();
  p.callStartTime = "--";
  p.commandCode = 0;
}

void keyWait(Program& p) {
  writeAt(p, 25, 1, "Hit any key to continue ...");
  showCursor(p, false);
  for (int poll = 0; poll < keyWaitPolls; ++poll) {
    if (!pollKey(p).empty()) return;
    pause(p, 1);
  }
}

// Steps 1 to 4.
void prepare(Program& p) {
  // On this path the settings are loaded only afterwards, so the notice uses a fixed attribute
  // instead of normalColours.
  p.screen.setAttribute(0x07);
  p.screen.clear();
  showCursor(p, false);
  drawNoticeScreen(p);
  if (p.printer) {
    p.printer.reset();
  }
  resetSharedState(p);
}

// Steps 6 to 8.
void keyWaitAndTitle(Program& p) {
  keyWait(p);
  normalColours(p);
  p.screen.setBorder(p.settings.background);
  p.screen.clear();
  drawTitleScreen(p);
}

// Steps 9 to 11.
void keysLineAndProceed(Program& p) {
  atSite(Site::StartupKeys, [&] { loadFunctionKeys(p); });
  atSite(Site::StartupSerial, [&] {
    // The line must be open before the modem set-up can be sent over it.
    openSerialLine(p);
    sendModemSetup(p);
  });
  p.term.savedRow = 1;
  p.term.savedColumn = 1;
  showHelpLine(p);
  locate(p, 1, 1);
  showCursor(p, true);
  printLine(p, proceedText);
}

}  // namespace

// A later resume point skips the earlier work: StartupStep5 reloads the defaults but keeps the
// shared state, while StartupStep9 goes directly to the function keys and the line.
void startUp(Program& p, Resume from) {
  atSite(Site::StartupEarly, [&] {
    if (from == Resume::StartupStep1) prepare(p);
    if (from == Resume::StartupStep1 || from == Resume::StartupStep5) loadDefaults(p);
    if (from != Resume::StartupStep9) keyWaitAndTitle(p);
  });
  keysLineAndProceed(p);
}

namespace {

bool isStartupStep(Resume r) {
  return r == Resume::StartupStep1 || r == Resume::StartupStep5 || r == Resume::StartupStep6 ||
         r == Resume::StartupStep9;
}

// Runs from `at` until something decides where the program goes on next.
Resume runFrom(Program& p, Resume at) {
  // Startup runs inside the try as well, so its failures reach errorTrap too. An exception thrown
  // by errorTrap itself is not caught by the handler below it and passes to runProgram.
  try {
    if (isStartupStep(at)) startUp(p, at);
    // Resume points of commands that have not caught them come back to a pass start.
    terminalLoop(p, LoopEntry{});
  } catch (const Failure& failure) {
    return errorTrap(p, failure);
  } catch (const ResumeAt& resume) {
    return resume.where;
  }
}

}  // namespace

int runProgram(Program& p) {
  Resume at = Resume::StartupStep1;
  try {
    // Each pass returns before the next begins, so repeated resumes do not deepen the stack; only
    // an exception leaves this loop.
    for (;;) at = runFrom(p, at);
  } catch (const ProgramEnded& ended) {
    // Forced, because an ordinary refresh may hold back recent changes and no later pass would
    // show them.
    refreshDisplay(p, true);
    p.finalReport = ended.report;
    return ended.exitStatus;
  }
}

}  // namespace telvaro

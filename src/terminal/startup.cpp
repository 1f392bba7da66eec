#include "terminal/startup.h"

#include <array>
#include <string_view>

#include "commands/commands.h"
#include "console/channels.h"
#include "console/console.h"
#include "terminal/terminal.h"
#include "fkeys/fkeys.h"
#include "serial/serial.h"
#include "settings/settings.h"
#include "transfer/transfer.h"

namespace telvaro {

namespace {

constexpr int keyWaitPolls = 2000;

// Rows 7 to 17 of the notice box, at most 62 characters each.
constexpr std::array<std::string_view, 11> noticeLines = {
    "",
    "   TELVARO is user-supported software under the MIT licence:",
    "   you may use, copy, change and share it freely, keeping its",
    "   copyright and licence notice (see LICENSE).",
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

std::string line(std::size_t count, std::uint8_t c) {
  return std::string(count, static_cast<char>(c));
}

void drawNoticeScreen(Program& p) {
  printAt(p, 1, 60, "tm");
  printAt(p, 2, 16, line(15, 205) + " M O R V A N E X " + line(15, 205));
  printAt(p, 4, 28, "User-Supported Software");
  printAt(p, 6, 7, boxLine('\xd6', line(62, 196), 62, '\xb7'));
  for (int i = 0; i < 11; ++i) printAt(p, 7 + i, 7, boxLine('\xba', noticeLines[i], 62, '\xba'));
  printAt(p, 18, 7, boxLine('\xd3', line(62, 196), 62, '\xbd'));
  locate(p, 19, 1);
  printLine(p, makerLine);
}

void drawTitleScreen(Program& p) {
  reverseColours(p);
  printAt(p, 1, 39, "     MAKE SURE THAT YOUR MODEM IS ON    ");
  normalColours(p);
  printAt(p, 3, 39, boxLine('\xd5', line(38, 205), 38, '\xb8'));
  for (int i = 0; i < 5; ++i) printAt(p, 4 + i, 39, boxLine('\xb3', titleLines[i], 38, '\xb3'));
  printAt(p, 9, 39, boxLine('\xb3', line(38, 196), 38, '\xb3'));
  for (int i = 5; i < 11; ++i) printAt(p, 5 + i, 39, boxLine('\xb3', titleLines[i], 38, '\xb3'));
  printAt(p, 16, 39, boxLine('\xd4', line(38, 205), 38, '\xbe'));
}

// Every piece of shared state to its initial value.
void resetSharedState(Program& p) {
  p.term = {};
  p.transfer = {};
  p.keys = {};
  p.keyDirectory = {};
  p.commands = {};
  p.dialing = {};
}

void keyWait(Program& p) {
  printAt(p, 25, 1, "Hit any key to continue ...");
  showCursor(p, false);
  for (int poll = 0; poll < keyWaitPolls; ++poll) {
    if (!pollKey(p).empty()) return;
    pause(p, 1);
  }
}

// The console cleared, the notice shown, every file closed and the shared state reset.
void prepare(Program& p) {
  p.screen.setAttribute(0x07);
  p.screen.clear();
  showCursor(p, false);
  drawNoticeScreen(p);
  closeEveryFile(p);
  // What a killed run left behind: its temporaries, and a block it had not finished.
  p.os.disk.cleanUpAfterKilledRuns();
  resetCapture(p);
  resetSharedState(p);
}

// The key wait under the notice, then the title screen in the loaded colours.
void keyWaitAndTitle(Program& p) {
  keyWait(p);
  normalColours(p);
  p.screen.setBorder(p.settings.background);
  p.screen.clear();
  drawTitleScreen(p);
}

// telvaro.key into the function-key table; the trap re-enters start-up here.
void functionKeys(Program& p) {
  atSite(Site::StartupKeys, [&] { loadFunctionKeys(p); });
}

// The serial line opened and the modem set up, then the help line and "===Proceed ...".
void lineAndProceed(Program& p) {
  atSite(Site::StartupSerial, [&] {
    openSerialLine(p);
    sendModemSetup(p);
    for (const LineAction& action : p.line.atStart) controlLine(p, action);
  });
  p.term.savedRow = 1;
  p.term.savedColumn = 1;
  showHelpLine(p);
  locate(p, 1, 1);
  showCursor(p, true);
  printLine(p, proceedText);
}

// The defaults file loaded, or what the trap put in its place: the defaults restored or
// re-created.
void defaultsStep(Program& p, Resume from) {
  switch (from) {
    case Resume::StartupBegin:
    case Resume::StartupLoadDefaults:
      loadDefaults(p);
      break;
    case Resume::StartupRestoreDefaults:
      restoreBuiltInDefaults(p);
      break;
    case Resume::StartupReinitializeDefaults:
      reinitializeDefaults(p);
      break;
    default:
      break;
  }
}

}  // namespace

void startUp(Program& p, Resume from) {
  const bool fromStart = from == Resume::StartupBegin;
  const bool keysToLoad = from != Resume::StartupOpenLine;
  const bool early = keysToLoad && from != Resume::StartupLoadFunctionKeys;
  if (early) {
    atSite(Site::StartupEarly, [&] {
      if (fromStart) prepare(p);
      defaultsStep(p, from);
      keyWaitAndTitle(p);
    });
  }
  if (keysToLoad) functionKeys(p);
  lineAndProceed(p);
}

bool isStartupStep(Resume r) {
  switch (r) {
    case Resume::StartupBegin:
    case Resume::StartupLoadDefaults:
    case Resume::StartupRestoreDefaults:
    case Resume::StartupReinitializeDefaults:
    case Resume::StartupKeyWait:
    case Resume::StartupLoadFunctionKeys:
    case Resume::StartupOpenLine:
      return true;
    default:
      return false;
  }
}

namespace {

// The screen as the program left it, and the report and signal for the host terminal.
int programEnd(Program& p, const ProgramEnded& ended) {
  refreshDisplay(p, true);
  p.errors.finalReport = ended.report;
  p.errors.endingSignal = ended.signal;
  return ended.exitStatus;
}

}  // namespace

// Start-up and the terminal loop, in the one scope that owns every resume point: the
// trap's start-up steps run start-up again from there; every other point that no inner
// scope took comes back to the start of a terminal pass.
int runProgram(Program& p) {
  Resume at = Resume::StartupBegin;
  try {
    for (;;) {
      std::optional<Resume> next = resumePointAfter(p, Site::None, [&] {
        if (isStartupStep(at)) startUp(p, at);
        // A full disk under a receive that no inner scope took: the receive ends. So does an
        // XMODEM receive that a failure left: the terminal never runs with one set.
        const TransferState& t = p.transfer;
        const bool endReceive = t.receiveActive && (at == Resume::ReceiveCommand ||
                                                    isXmodemMode(t.receiveMode));
        terminalLoop(p, endReceive ? stopCapture(p) : LoopEntry{});
      });
      at = next.value_or(Resume::PassStart);
    }
  } catch (const EndingSignal& ending) {
    // Every file closed (held capture text written first) and the serial line, at once and
    // without a word.
    closeEveryFile(p);
    return programEnd(p, ProgramEnded{128 + ending.signal, {}, ending.signal});
  } catch (const ProgramEnded& ended) {
    return programEnd(p, ended);
  }
}

}  // namespace telvaro

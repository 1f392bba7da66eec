// The simple commands: the echo, messages and printout toggles, exit, the logged drive,
// the width alarm, clearing the screen, the break, the redial hand-off, the build code.
#include <string>

#include "commands/commands.h"
#include "console/channels.h"
#include "transfer/command_end.h"
#include "console/console.h"
#include "console/received.h"
#include "dialing/dialing.h"
#include "errors/errors.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace telvaro {

namespace {

LoopEntry toggle(Program& p, bool& flag, std::string_view onText, std::string_view offText) {
  beep(p);
  newLine(p);
  flag = !flag;
  printLine(p, flag ? onText : offText);
  return {};
}

LoopEntry proceed(Program& p) {
  newLine(p);
  printLine(p, proceedText);
  return {};
}

}  // namespace

LoopEntry echoToggle(Program& p) {
  return toggle(p, p.settings.echoOn, "===ECHO ON===", "===ECHO OFF===");
}

LoopEntry zmodemAutoToggle(Program& p) {
  return toggle(p, p.options.zmodemAutoStart, "===ZMODEM AUTO-START ON===",
                "===ZMODEM AUTO-START OFF===");
}

LoopEntry messagesToggle(Program& p) {
  return toggle(p, p.settings.messagesOn, "===MESSAGES ON===", "===MESSAGES OFF===");
}

// The printer has a place of its own on the print channel, so switching printout on or
// off during a transmission leaves the transmitted file where it is.
LoopEntry printoutToggle(Program& p) {
  beep(p);
  newLine(p);
  if (!p.term.printoutOn) {
    p.term.printoutOn = true;
    printLine(p, "===PRINTOUT ON===");
    atSite(Site::PrintoutOn, [&] {
      openPrinter(p);
      if (!p.settings.printInit.empty()) p.printChannel.printer->write(p.settings.printInit);
    });
  } else {
    p.term.printoutOn = false;
    closePrinter(p);
    printLine(p, "===PRINTOUT OFF===");
  }
  return {};
}

LoopEntry exitCommand(Program& p) {
  beep(p);
  print(p, "\f");
  printLine(p, "===EXIT TO DOS===");
  printLine(p);
  printLine(p, "WARNING!  If you proceed you will terminate the program.");
  print(p, "Do you want to do this (y/n)?");
  if (readReply(p) == 'Y') endProgram(p);
  return proceed(p);
}

LoopEntry loggedDriveCommand(Program& p) {
  beep(p);
  printLine(p);
  printLine(p, "===SPECIFY LOGGED DRIVE===");
  printLine(p, "Current default for file specs: " + p.settings.loggedDrive);
  print(p, "New default: ");
  const std::string entry = readInputLine(p, 2);
  if (!entry.empty()) p.settings.loggedDrive = entry.substr(0, 1) + ":";
  return proceed(p);
}

LoopEntry widthAlarmCommand(Program& p) {
  beep(p);
  printLine(p, "===SPECIFY WIDTH ALARM===");
  printLine(p, "Current setting for right margin:" + numberText(p.settings.marginWidth));
  print(p, "New setting: ");
  const std::string entry = readInputLine(p, 3);
  if (!entry.empty()) p.settings.marginWidth = static_cast<std::int16_t>(decimalValue(entry));
  return proceed(p);
}

LoopEntry clearScreenCommand(Program& p) {
  print(p, "\f");
  return endCommand(p);
}

LoopEntry breakCommand(Program& p) {
  sendBreak(p);
  return {};
}

LoopEntry redialHandOff(Program& p) {
  if (!p.dialing.lastDialedNumber.empty()) return redialLastNumber(p);
  beep(p);
  printLine(p, "(nothing to redial)");
  printLine(p, proceedText);
  return {};
}

LoopEntry showBuildCode(Program& p) {
  if (p.screen.column() != 1) newLine(p);
  printLine(p, buildCode);
  return {};
}

// Off, ANSI-BBS, VT100, off again. No message: the emulation's state shows on row 25, and
// the terminal's text stays as the remote drew it. A sequence half received when it
// changes is forgotten.
LoopEntry ansiToggle(Program& p) {
  if (!p.ansi.on) {
    p.ansi.on = true;
    p.ansi.flavour = AnsiFlavour::Bbs;
  } else if (p.ansi.flavour == AnsiFlavour::Bbs) {
    p.ansi.flavour = AnsiFlavour::Vt;
  } else {
    p.ansi.on = false;
  }
  p.ansi.ready = false;
  if (p.line.isOpen()) p.line.device->announceTerminal(terminalType(p.ansi));
  showAnsiMark(p);
  return {};
}

}  // namespace telvaro

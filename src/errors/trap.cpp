// The error trap: the failure codes with their standard descriptions, the file-error
// texts, and the ordered rules. The first rule whose test matches acts and names the
// resume point; a failure while a rule acts is not trapped again but ends the program
// with the standard report.
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "console/channels.h"
#include "console/console.h"
#include "program/program.h"
#include "errors/errors.h"
#include "serial/serial.h"

namespace telvaro {

namespace {

struct CodeText {
  int code;
  const char* text;
};

constexpr std::array<CodeText, 21> descriptions = {{
    {code::illegalFunctionCall, "Illegal function call"},
    {code::outOfMemory, "Out of memory"},
    {code::deviceTimeout, "Device Timeout"},
    {code::deviceFault, "Device Fault"},
    {code::outOfPaper, "Out of Paper"},
    {code::badFileNumber, "Bad file number"},
    {code::fileNotFound, "File not found"},
    {code::badFileMode, "Bad file mode"},
    {code::fileAlreadyOpen, "File already open"},
    {code::deviceIoError, "Device I/O Error"},
    {code::fileAlreadyExists, "File already exists"},
    {code::diskFull, "Disk full"},
    {code::inputPastEnd, "Input past end"},
    {code::badRecordNumber, "Bad record number"},
    {code::badFileName, "Bad file name"},
    {code::tooManyFiles, "Too many files"},
    {code::deviceUnavailable, "Device Unavailable"},
    {code::bufferOverflow, "Communication buffer overflow"},
    {code::diskWriteProtect, "Disk Write Protect"},
    {code::diskNotReady, "Disk not Ready"},
    {code::diskMediaError, "Disk Media Error"},
}};

constexpr std::array<CodeText, 7> fileErrorTexts = {{
    {code::badFileNumber, "Not a valid file name."},
    {code::badFileName, "Not a valid file name."},
    {code::tooManyFiles, "Not a valid file name."},
    {code::fileNotFound, "File not found."},
    {code::diskWriteProtect, "Disk is write protected."},
    {code::diskNotReady, "Check disk drive."},
    {code::diskMediaError, "Disk media error."},
}};

const char* lookUp(const auto& table, int failureCode) {
  for (const CodeText& row : table)
    if (row.code == failureCode) return row.text;
  return nullptr;
}

// --- what the rules do -----------------------------------------------------------------

void markStatus(Program& p, std::string_view text) {
  p.term.statusText = text;
  showMarkedStatus(p, text);
}

// The printer has just failed; closing it may fail the same way, and that is the fault
// already being reported, not a second one.
void printoutOff(Program& p) {
  p.term.printoutOn = false;
  markStatus(p, "PRINTOUT OFF");
  closePrinterQuietly(p);
}

Resume afterPrinterFailure(const Failure& f) {
  return f.site == Site::PrintoutStep ? Resume::AfterPrintout : Resume::PassStart;
}

std::string locationOf(const Failure& f) {
  std::string location = siteName(f.site);
  if (!f.detail.empty()) location += "/" + f.detail;
  return location;
}

[[noreturn]] void nonRecoverable(Program& p, const Failure& f) {
  closeEveryFile(p);
  beep(p);
  const std::string location = locationOf(f);
  showStatusLine(p, " Sorry, NON-RECOVERABLE ERROR " + std::string(" ") + std::to_string(f.code) +
                        " at line" + " " + location);
  const std::string report = std::string(failureDescription(f.code)) + " in " + location;
  newLine(p);
  printLine(p, report);
  // Long enough to be read before the host terminal comes back.
  pause(p, 50);
  throw ProgramEnded{1, report};
}

Resume diskNotReady(Program& p, const Failure&) {
  printLine(p, "DISK NOT READY!");
  return Resume::FreeSpaceEnds;
}

Resume printerOutOfPaper(Program& p, const Failure& f) {
  beep(p);
  markStatus(p, "CHECK PRINTER");
  p.term.printoutOn = false;  // the channel stays open
  return afterPrinterFailure(f);
}

Resume invalidEditorParameters(Program& p, const Failure&) {
  beep(p);
  locate(p, 22, 1);
  print(p, blankLine);
  locate(p, 22, 31);
  print(p, "*** Invalid Communication Parameter.  TRY AGAIN.");
  return Resume::DefaultsEditor;
}

// On a line of its own, at the cursor: the line that worked before is back in force.
Resume invalidMenuParameters(Program& p, const Failure&) {
  beep(p);
  if (p.screen.column() != 1) newLine(p);
  printLine(p, "*** Invalid Communication Parameter.");
  return Resume::ParametersKept;
}

Resume invalidEntry(Program& p, std::string_view what) {
  beep(p);
  locate(p, 20, 1);
  printLine(p, std::string("*** Invalid ") + std::string(what) + " for entry #" +
                   p.dialing.typedEntryNumber);
  return Resume::DirectoryRevise;
}

Resume deviceTimeout(Program& p, const Failure& f) {
  markStatus(p, "TIMEOUT");
  if (p.term.printoutOn) {
    printoutOff(p);
    return afterPrinterFailure(f);
  }
  markStatus(p, "CHECK MODEM");
  return Resume::PassStart;
}

Resume lineError(Program& p, const Failure& f) {
  markStatus(p, "");
  if (f.site == Site::XmodemReceive) return Resume::XmodemReceiveRecovery;
  if (f.site == Site::XmodemTransmit) return Resume::XmodemTransmitRecovery;
  return Resume::PassStart;
}

Resume queueOverflow(Program& p, const Failure&) {
  send(p, "\x13");  // again, whatever xoffSent says: the remote did not stop
  p.term.xoffSent = true;
  markStatus(p, "OVERFLOW");
  if (p.term.printoutOn) printoutOff(p);
  return Resume::PassStart;
}

Resume noFilesListed(Program& p, const Failure&) {
  beep(p);
  printLine(p, "*** File(s) not found. Try again.");
  return Resume::AfterListing;
}

// On a line of its own: the cursor may stand behind the "Received Block #" of the block
// that could not be written.
Resume xmodemDiskFull(Program& p, const Failure&) {
  beep(p);
  if (p.screen.column() != 1) newLine(p);
  printLine(p, "*** DISK IS FULL");
  return Resume::XmodemReceiveCancel;
}

bool beforeFunctionKeys(Site site) {
  return site == Site::StartupEarly || site == Site::DefaultsOpen || site == Site::DefaultsRead;
}

bool duringStartUp(Site site) {
  return beforeFunctionKeys(site) || site == Site::StartupKeys || site == Site::StartupSerial;
}

// The dialing directory's failures end it: its page, or the terminal's screen it was
// opened over, gives way to a cleared screen, as the directory's own way out leaves it,
// so no page stays behind the report and the terminal.
void leaveDirectoryScreen(Program& p, const Failure& f) {
  if (f.site == Site::DirectoryFile) print(p, "\f");
}

// Start-up goes on after the file it could not write, with what it holds in memory; the
// dialing directory is left with its file closed. The capture file is the receive's own,
// even while the receive is already ending.
Resume diskFull(Program& p, const Failure& f) {
  leaveDirectoryScreen(p, f);
  beep(p);
  printLine(p);
  printLine(p, "===DISK IS FULL===");
  if (f.site == Site::DirectoryFile) return Resume::DirectoryEnd;
  if (f.site == Site::DefaultsEditorSave) return Resume::CommandEnd;
  if (p.transfer.receiveActive || f.site == Site::CaptureFile) return Resume::ReceiveCommand;
  if (beforeFunctionKeys(f.site)) return Resume::StartupKeyWait;
  if (f.site == Site::StartupKeys) return Resume::StartupOpenLine;
  return Resume::ScreenDumpEnd;
}

Resume screenDumpUnopened(Program& p, const Failure&) {
  locate(p, 1, 40);
  highlightColours(p);
  print(p, "***CAN'T OPEN " + p.settings.screenDumpFile + "***");
  normalColours(p);
  locate(p, p.term.savedRow, p.term.savedColumn);
  return Resume::ScreenDumpEnd;
}

Resume fileSpecRetry(Program& p, const Failure& f) {
  p.term.statusText.clear();
  setFileErrorText(p, f.code);
  beep(p);
  printLine(p, "*** " + p.term.statusText + " Try again.");
  return Resume::FilePrompt;
}

Resume tooManyFilesAtPrompt(Program& p, const Failure& f) {
  printLine(p, "*** Either too many files, or");
  return fileSpecRetry(p, f);
}

// The files of the user's commands: the failing command ends with the reason, and the
// call, the line and the program go on. An XMODEM receive's file is one of them: it is
// cancelled, as on a full disk.
bool isUserFileSite(Site site) {
  return site == Site::CaptureFile || site == Site::ViewFile || site == Site::DeleteFile ||
         site == Site::ScreenDumpWrite || site == Site::FileRead || site == Site::XmodemReceive;
}

Resume userFileFailed(Program& p, const Failure& f) {
  p.term.statusText.clear();
  setFileErrorText(p, f.code);
  if (p.term.statusText.empty()) p.term.statusText = failureDescription(f.code) + std::string(".");
  beep(p);
  if (p.screen.column() != 1) newLine(p);
  const bool deleting = f.site == Site::DeleteFile;
  printLine(p, "*** " + p.term.statusText + (deleting ? " (not deleted)" : ""));
  if (f.site == Site::CaptureFile) return Resume::ReceiveCommand;
  if (f.site == Site::XmodemReceive) return Resume::XmodemReceiveCancel;
  if (f.site == Site::ScreenDumpWrite) return Resume::ScreenDumpEnd;
  return Resume::CommandEnd;
}

void reportDefaultDrive(Program& p) {
  beep(p);
  // On a line of its own: while the key file loads, the cursor stands behind the title box.
  if (p.screen.column() != 1) newLine(p);
  printLine(p, "*** Can't read/write file in the default drive.");
  printLine(p, "Correct and hit any key to resume..");
  readReply(p);
}

// The key file is the directory's own: the directory goes on, and the serial line (and
// a call on it) is left alone.
Resume keyFileUnusable(Program& p, const Failure&) {
  reportDefaultDrive(p);
  return Resume::KeyDirectory;
}

Resume defaultDriveUnusable(Program& p, const Failure& f) {
  leaveDirectoryScreen(p, f);
  reportDefaultDrive(p);
  if (beforeFunctionKeys(f.site)) return Resume::StartupLoadDefaults;
  // The directory's own file: the directory ends, and the line and its call stay up.
  if (f.site == Site::DirectoryFile) return Resume::DirectoryEnd;
  print(p, "\f");
  return Resume::StartupLoadFunctionKeys;
}

// A port held by another process is named with its holder first. The program could not
// do its work, which its exit status and the report on the host terminal say.
Resume noSerialPort(Program& p, const Failure& f) {
  beep(p);
  printLine(p);
  if (!f.notice.empty()) printLine(p, "*** " + f.notice);
  printLine(p, "*** This program requires that you have a serial port.");
  endProgram(p, 1, f.notice.empty() ? f.detail : f.notice);
}

// --- the rules, in the order they are tried --------------------------------------------

struct TrapRule {
  bool (*matches)(const Failure& f, const Program& p);
  Resume (*act)(Program& p, const Failure& f);
};

bool isAny(int c, std::initializer_list<int> codes) {
  for (int one : codes)
    if (c == one) return true;
  return false;
}

// The failures of files and drives (not of the printer or the serial line).
bool isDiskFailure(int c) {
  return isAny(c, {code::badFileNumber, code::fileNotFound, code::badFileMode,
                   code::fileAlreadyOpen, code::fileAlreadyExists, code::diskFull,
                   code::inputPastEnd, code::badRecordNumber, code::badFileName, code::tooManyFiles,
                   code::diskWriteProtect, code::diskNotReady, code::diskMediaError});
}

const std::array<TrapRule, 26> trapRules = {{
    // The free-space display's drive probe: a drive not ready ends the display.
    {[](const Failure& f, const Program&) {
       return f.site == Site::FreeSpaceProbe && f.code == code::diskNotReady;
     },
     diskNotReady},
    // Any other probe failure (normally the probe's file missing): the figure is shown.
    {[](const Failure& f, const Program&) { return f.site == Site::FreeSpaceProbe; },
     [](Program&, const Failure&) { return Resume::FreeSpaceGoesOn; }},
    // telvaro.def cannot be opened: start-up writes the built-in table without a word.
    {[](const Failure& f, const Program&) { return f.site == Site::DefaultsOpen; },
     [](Program&, const Failure&) { return Resume::StartupRestoreDefaults; }},
    // telvaro.def cannot be read: start-up re-initialises it.
    {[](const Failure& f, const Program&) { return f.site == Site::DefaultsRead; },
     [](Program&, const Failure&) { return Resume::StartupReinitializeDefaults; }},
    // The printer refuses the width: the rest of the defaults still apply.
    {[](const Failure& f, const Program&) { return f.site == Site::PrinterWidth; },
     [](Program&, const Failure&) { return Resume::NextDefaultStep; }},
    // The loaded settings do not open the line at start-up: the defaults count as damaged.
    {[](const Failure& f, const Program&) {
       return f.site == Site::StartupSerial && f.code != code::deviceUnavailable;
     },
     [](Program&, const Failure&) { return Resume::StartupReinitializeDefaults; }},
    // A printer out of paper, and a printer's device fault with it: printout goes off, as
    // no rule of its own would end the program over a printer.
    {[](const Failure& f, const Program&) {
       return f.code == code::outOfPaper || f.code == code::deviceFault;
     },
     printerOutOfPaper},
    // The defaults editor's new line parameters refused: the editor asks again.
    {[](const Failure& f, const Program&) { return f.site == Site::DefaultsEditorLine; },
     invalidEditorParameters},
    // The parameters menu's line parameters refused: the line that worked stays. A typed
    // number's dial puts the defaults in force as the menu's choice F does: a refusal
    // there keeps the line that worked and dials nothing.
    {[](const Failure& f, const Program&) {
       return f.site == Site::ParametersMenuLine || f.site == Site::DialManualLine;
     },
     invalidMenuParameters},
    // telvaro.key failing under the key directory: reported, and the directory goes on.
    {[](const Failure& f, const Program&) { return f.site == Site::KeyDirectoryFile; },
     keyFileUnusable},
    // A directory entry's parameters that do not open the line. A port that cannot be had
    // at that open (its binding re-pointed, another program holding it) is refused there
    // as in the parameters menu: it must not end a program whose line worked until then.
    // Nor can a line whose tty is away take the entry's format commands: that is the
    // entry's refusal too, reported below the page, not a marked status inside its prompt.
    {[](const Failure& f, const Program&) {
       return f.site == Site::DialEntryOpen &&
              isAny(f.code, {code::badFileName, code::deviceUnavailable, code::deviceTimeout,
                             code::deviceIoError});
     },
     [](Program& p, const Failure&) { return invalidEntry(p, "parameters"); }},
    // A directory entry's strip/convert pairs that cannot be set up.
    {[](const Failure& f, const Program&) { return f.site == Site::DialEntryStrip; },
     [](Program& p, const Failure&) { return invalidEntry(p, "stripping"); }},
    // A time-out (printer or handshake), a line error, an overflowing receive queue.
    {[](const Failure& f, const Program&) { return f.code == code::deviceTimeout; }, deviceTimeout},
    {[](const Failure& f, const Program&) { return f.code == code::deviceIoError; }, lineError},
    {[](const Failure& f, const Program&) { return f.code == code::bufferOverflow; },
     queueOverflow},
    // Listing the files that match a name with wild cards: none found.
    {[](const Failure& f, const Program&) { return f.site == Site::FileListing; }, noFilesListed},
    // A full disk under an XMODEM receive cancels the transfer.
    {[](const Failure& f, const Program&) {
       return f.code == code::diskFull && f.site == Site::XmodemReceive;
     },
     xmodemDiskFull},
    // A full disk anywhere else, but not at the file prompt, which has its own retry below.
    {[](const Failure& f, const Program&) {
       return f.code == code::diskFull && f.site != Site::FileSpecOpen;
     },
     diskFull},
    // The screen-dump file cannot be opened.
    {[](const Failure& f, const Program&) { return f.site == Site::ScreenDumpOpen; },
     screenDumpUnopened},
    // The file named at the file prompt: too many files first adds its own line, then any
    // failure there is reported and the prompt starts again.
    {[](const Failure& f, const Program&) {
       return f.site == Site::FileSpecOpen && f.code == code::tooManyFiles;
     },
     tooManyFilesAtPrompt},
    {[](const Failure& f, const Program&) { return f.site == Site::FileSpecOpen; }, fileSpecRetry},
    // A viewed file's end, ahead of the user's-file rule below, which would take it.
    {[](const Failure& f, const Program&) {
       return f.code == code::inputPastEnd && f.site == Site::ViewFile;
     },
     [](Program&, const Failure&) { return Resume::ViewEnd; }},
    // A user's file under one of the file commands: never the start-up resume of the
    // default-drive rule below, which would reopen the line and drop the call, nor the end
    // of the program.
    {[](const Failure& f, const Program&) {
       return isUserFileSite(f.site) && isDiskFailure(f.code);
     },
     userFileFailed},
    // Too many files, a write-protected or unready disk, and with them every other failure
    // of the user's disk at start-up or of the dialing directory's file: a disk the program
    // cannot use is reported and waited for, never the end of the program.
    {[](const Failure& f, const Program&) {
       return isAny(f.code, {code::tooManyFiles, code::diskWriteProtect, code::diskNotReady}) ||
              ((duringStartUp(f.site) || f.site == Site::DirectoryFile) && isDiskFailure(f.code));
     },
     defaultDriveUnusable},
    // No serial device: the program cannot work without one and ends.
    {[](const Failure& f, const Program&) { return f.code == code::deviceUnavailable; },
     noSerialPort},
    // Nothing else matched: non-recoverable, the program ends with the report.
    {[](const Failure&, const Program&) { return true; },
     [](Program& p, const Failure& f) -> Resume { nonRecoverable(p, f); }},
}};

struct TrapScope {
  explicit TrapScope(Program& program) : p(program) { p.errors.inTrap = true; }
  ~TrapScope() { p.errors.inTrap = false; }
  Program& p;
};

}  // namespace

const char* failureDescription(int failureCode) {
  const char* text = lookUp(descriptions, failureCode);
  return text ? text : "Unprintable error";
}

void setFileErrorText(Program& p, int failureCode) {
  if (const char* text = lookUp(fileErrorTexts, failureCode)) p.term.statusText = text;
}

Resume errorTrap(Program& p, const Failure& failure) {
  if (p.errors.inTrap) nonRecoverable(p, failure);
  TrapScope scope(p);
  for (const TrapRule& rule : trapRules) {
    if (!rule.matches(failure, p)) continue;
    try {
      return rule.act(p, failure);
    } catch (const Failure& second) {
      nonRecoverable(p, second);
    }
  }
  nonRecoverable(p, failure);
}

void endProgram(Program& p, int exitStatus, std::string report) {
  printLine(p);
  printLine(p);
  printLine(p, "(returning to DOS)");
  pause(p, 50);
  closeEveryFile(p);
  throw ProgramEnded{exitStatus, std::move(report)};
}

}  // namespace telvaro

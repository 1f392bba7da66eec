// The error trap: its tables, each rule's words and resume point, the fatal end, and
// the rules met in the running program with real printers and a read-only disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <set>

#include "console/console.h"
#include "terminal/startup.h"
#include "errors/errors.h"
#include "fkeys/fkeys.h"
#include "platform/printer.h"
#include "settings/settings.h"
#include "support/read_only_directory.h"
#include "support/scenario.h"

namespace telvaro::test {
namespace {

using namespace std::chrono_literals;

// The last two rows pin the fallback: codes 0 and 99 have no text of their own and both give
// "Unprintable error", so an unknown code still yields words that can go into a report.
TEST(FailureTexts, StandardDescriptions) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {5, "Illegal function call"}, {7, "Out of memory"},
      {24, "Device Timeout"},       {25, "Device Fault"},
      {27, "Out of Paper"},         {52, "Bad file number"},
      {53, "File not found"},       {54, "Bad file mode"},
      {55, "File already open"},    {57, "Device I/O Error"},
      {58, "File already exists"},  {61, "Disk full"},
      {62, "Input past end"},       {63, "Bad record number"},
      {64, "Bad file name"},        {67, "Too many files"},
      {68, "Device Unavailable"},   {69, "Communication buffer overflow"},
      {70, "Disk Write Protect"},   {71, "Disk not Ready"},
      {72, "Disk Media Error"},     {0, "Unprintable error"},
      {99, "Unprintable error"},
  };
  // failureDescription hands back a C string, so the characters are compared with EXPECT_STREQ; a
  // plain equality would compare pointers.
  for (const Case& c : cases) EXPECT_STREQ(failureDescription(c.code), c.text) << c.code;
}

// The short texts are separate from the standard descriptions: 52, 64 and 67 share one wording
// here but have three different ones in the table above.
TEST(FailureTexts, FileErrorTextsLeaveOtherCodesAlone) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {52, "Not a valid file name."},
      {64, "Not a valid file name."},
      {67, "Not a valid file name."},
      {53, "File not found."},
      {70, "Disk is write protected."},
      {71, "Check disk drive."},
      {72, "Disk media error."},
      {61, "before"},
      {24, "before"},
  };
  for (const Case& c : cases) {
    Scenario s;
    // A marker planted beforehand shows whether the call wrote at all. For 61 and 24 it must
    // survive, which tells "left alone" from "cleared".
    s.program.term.statusText = "before";
    setFileErrorText(s.program, c.code);
    EXPECT_EQ(s.program.term.statusText, c.text) << c.code;
  }
}

// The set swallows duplicates, so its size reaches the number of sites only when no two share a
// name. Two sites with one name would make a fatal report, which names the place by this text,
// ambiguous.
TEST(FailureTexts, EverySiteHasItsOwnName) {
  std::set<std::string> names;
  // The walk relies on the sites being numbered from 0 without gaps and on Other being the last. A
  // site added after Other would escape this test.
  for (int site = 0; site <= static_cast<int>(Site::Other); ++site)
    names.insert(siteName(static_cast<Site>(site)));
  EXPECT_EQ(names.size(), static_cast<std::size_t>(Site::Other) + 1);
}

// The rules of features built later, met directly: their words and where they go on.
TEST(TrapRules, WordsAndResumePoints) {
  // The resume point depends on more than the code. Code 61 at Site::Other goes to ReceiveCommand
  // while a receive is active and to ScreenDumpEnd otherwise, while the same code at DirectoryFile
  // ends the directory even with receiveActive set.
  struct Case {
    // The rule number is a label for the failure messages and is never passed to the trap, which
    // has to find the rule from the code, the site and the program's state.
    int rule, code;
    Site site;
    bool receiveActive;
    Resume resume;
    // A row listed with an empty text is a real check: it says that the rule must leave that row
    // blank.
    std::vector<std::pair<int, std::string>> rows;  // row, text from column 1
  } cases[] = {
      {1, 71, Site::FreeSpaceProbe, false, Resume::FreeSpaceEnds, {{1, "DISK NOT READY!"}}},
      {3, 53, Site::DefaultsOpen, false, Resume::StartupRestoreDefaults, {{1, ""}}},
      {4, 62, Site::DefaultsRead, false, Resume::StartupReinitializeDefaults, {{1, ""}}},
      {6, 64, Site::StartupSerial, false, Resume::StartupReinitializeDefaults, {{1, ""}}},
      {16, 61, Site::StartupEarly, false, Resume::StartupKeyWait, {{2, "===DISK IS FULL==="}}},
      {16, 61, Site::StartupKeys, false, Resume::StartupOpenLine, {{2, "===DISK IS FULL==="}}},
      {2, 53, Site::FreeSpaceProbe, false, Resume::FreeSpaceGoesOn, {{1, ""}}},
      {5, 5, Site::PrinterWidth, false, Resume::NextDefaultStep, {{1, ""}}},
      {7, 25, Site::PrintoutStep, false, Resume::AfterPrintout, {{1, "<<CHECK PRINTER>>"}}},
      {7, 27, Site::PrintoutOn, false, Resume::PassStart, {{1, "<<CHECK PRINTER>>"}}},
      {8,
       64,
       Site::DefaultsEditorLine,
       false,
       Resume::DefaultsEditor,
       {{22, std::string(30, ' ') + "*** Invalid Communication Parameter.  TRY AGAIN."}}},
      // The parameters menu's own place: the words, and the menu keeps the old line.
      {8,
       64,
       Site::ParametersMenuLine,
       false,
       Resume::ParametersKept,
       {{1, "*** Invalid Communication Parameter."}}},
      {9,
       64,
       Site::DialEntryOpen,
       false,
       Resume::DirectoryRevise,
       {{20, "*** Invalid parameters for entry #07"}}},
      {10,
       5,
       Site::DialEntryStrip,
       false,
       Resume::DirectoryRevise,
       {{20, "*** Invalid stripping for entry #07"}}},
      // A line whose tty is away cannot take the entry's format commands: the entry's
      // refusal, as a refused format is.
      {9,
       24,
       Site::DialEntryOpen,
       false,
       Resume::DirectoryRevise,
       {{20, "*** Invalid parameters for entry #07"}}},
      {11, 24, Site::Terminal, false, Resume::PassStart, {{1, "<<TIMEOUT>><<CHECK MODEM>>"}}},
      {12, 57, Site::XmodemReceive, false, Resume::XmodemReceiveRecovery, {{1, "<<>>"}}},
      {12, 57, Site::XmodemTransmit, false, Resume::XmodemTransmitRecovery, {{1, "<<>>"}}},
      {14,
       53,
       Site::FileListing,
       false,
       Resume::AfterListing,
       {{1, "*** File(s) not found. Try again."}}},
      {15, 61, Site::XmodemReceive, false, Resume::XmodemReceiveCancel, {{1, "*** DISK IS FULL"}}},
      {16, 61, Site::Other, true, Resume::ReceiveCommand, {{1, ""}, {2, "===DISK IS FULL==="}}},
      {16, 61, Site::Other, false, Resume::ScreenDumpEnd, {{1, ""}, {2, "===DISK IS FULL==="}}},
      // The directory's file: the directory ends, whatever else is active.
      {16, 61, Site::DirectoryFile, true, Resume::DirectoryEnd, {{2, "===DISK IS FULL==="}}},
      // The defaults editor's save: the editor ends on its own, the values in force.
      {16, 61, Site::DefaultsEditorSave, true, Resume::CommandEnd, {{2, "===DISK IS FULL==="}}},
      {17,
       53,
       Site::ScreenDumpOpen,
       false,
       Resume::ScreenDumpEnd,
       {{1, std::string(39, ' ') + "***CAN'T OPEN A:SCRNDUMP.QDX***"}}},
      {18,
       67,
       Site::FileSpecOpen,
       false,
       Resume::FilePrompt,
       {{1, "*** Either too many files, or"}, {2, "*** Not a valid file name. Try again."}}},
      {19,
       71,
       Site::FileSpecOpen,
       false,
       Resume::FilePrompt,
       {{1, "*** Check disk drive. Try again."}}},
      {19, 61, Site::FileSpecOpen, false, Resume::FilePrompt, {{1, "***  Try again."}}},
      {19,
       53,
       Site::FileSpecOpen,
       false,
       Resume::FilePrompt,
       {{1, "*** File not found. Try again."}}},
      {22, 62, Site::ViewFile, false, Resume::ViewEnd, {{1, ""}}},
      {16, 61, Site::CaptureFile, false, Resume::ReceiveCommand, {{2, "===DISK IS FULL==="}}},
      // 0: a user's file under a file command ends that command, whatever the code.
      {0, 72, Site::CaptureFile, true, Resume::ReceiveCommand, {{1, "*** Disk media error."}}},
      {0,
       70,
       Site::DeleteFile,
       false,
       Resume::CommandEnd,
       {{1, "*** Disk is write protected. (not deleted)"}}},
      {0,
       62,
       Site::DeleteFile,
       false,
       Resume::CommandEnd,
       {{1, "*** Input past end. (not deleted)"}}},
      {0, 71, Site::ViewFile, false, Resume::CommandEnd, {{1, "*** Check disk drive."}}},
      {0,
       67,
       Site::ScreenDumpWrite,
       false,
       Resume::ScreenDumpEnd,
       {{1, "*** Not a valid file name."}}},
  };
  // Each case gets a fresh scenario, so a printout switched off, a closed channel or text left by
  // one rule cannot colour the next.
  for (const Case& c : cases) {
    Scenario s;
    s.useBuiltInDefaults();
    Program& p = s.program;
    p.line.device = s.ports.device("COM1:");
    p.transfer.receiveActive = c.receiveActive;
    // The refusals for a dialing entry quote this number as typed, leading zero included: "entry
    // #07".
    p.dialing.typedEntryNumber = "07";
    // Row 22 is filled so that the expected 30 leading spaces prove something. On an untouched row
    // they would be there even if the rule had blanked nothing.
    locate(p, 22, 1);
    print(p, std::string(79, 'x'));  // the defaults editor's report blanks the row first
    // Several rules write at the cursor, so it has to return to the top left after filling row 22;
    // otherwise their words would not start in column 1 of row 1.
    locate(p, 1, 1);
    p.term.savedRow = 1;
    p.term.savedColumn = 1;
    EXPECT_EQ(errorTrap(p, Failure(c.code, "op", c.site)), c.resume) << "rule " << c.rule;
    for (auto& [r, text] : c.rows) {
      // Trailing blanks are cut before comparing. On a wholly blank row find_last_not_of gives
      // npos, and npos + 1 wraps to 0, so erase(0) empties the string and it matches an expected
      // "".
      std::string row = p.screen.rowText(r);
      row.erase(row.find_last_not_of(' ') + 1);
      EXPECT_EQ(row, text) << "rule " << c.rule << " row " << r;
    }
    // The flag has to be down once a rule has returned, because a failure met while it is up ends
    // the program instead of being given a rule.
    EXPECT_FALSE(p.errors.inTrap);
  }
}

// A failure no rule takes: everything closed, the status line, the report, the end.
TEST(TrapRules, NonRecoverableReportAndEnd) {
  Scenario s;
  s.useBuiltInDefaults();
  Program& p = s.program;
  p.line.device = s.ports.device("COM1:");
  // The printer comes from the scenario's counting fake, so the fatal path can be checked for
  // closing it once and not merely for dropping the pointer.
  p.printChannel.printer = s.printers.open("LPT1:");
  try {
    errorTrap(p, Failure(code::badFileMode, "send", Site::Terminal));
    // FAIL leaves the test function by a plain return, not by an exception, so the handler below
    // cannot swallow it.
    FAIL() << "the trap returned";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.exitStatus, 1);
    EXPECT_EQ(ended.report, "Bad file mode in Terminal/send");
  }
  // The status line gives the number of the code and the report gives its words; both name the
  // place as site, slash, operation.
  EXPECT_EQ(p.term.statusText, " Sorry, NON-RECOVERABLE ERROR  54 at line Terminal/send");
  // On row 25 the status text is preceded by one extra character, so the row is compared with that
  // character added and not with statusText itself.
  EXPECT_EQ(s.row(25), "\x10 Sorry, NON-RECOVERABLE ERROR  54 at line Terminal/send");
  EXPECT_NE(s.screenText().find("Bad file mode in Terminal/send"), std::string::npos);
  EXPECT_FALSE(p.printChannel.printer);
  EXPECT_EQ(s.printers.closes, 1);
  EXPECT_FALSE(p.line.isOpen());
  EXPECT_EQ(s.beeps(), 1);
  EXPECT_GE(s.clock.ticks(), 4 + 50) << "the report stays on the screen for 50 ticks";
  // The fatal path leaves by an exception, and the flag must be lowered on that way out too.
  EXPECT_FALSE(p.errors.inTrap);
}

// The site decides here as much as the code. Code 62 ends a view quietly at ViewFile but is fatal
// at Other, and code 5 goes on to the next default step at PrinterWidth but is fatal at
// PrintoutOn.
TEST(TrapRules, FailuresNoRuleTakesAreFatal) {
  struct Case {
    int code;
    Site site;
    const char* report;
  } cases[] = {
      {62, Site::Other, "Input past end in Program/op"},  // past the end, but not a view
      {72, Site::Terminal, "Disk Media Error in Terminal/op"},
      {58, Site::Terminal, "File already exists in Terminal/op"},
      {5, Site::PrintoutOn, "Illegal function call in Printout/on/op"},
      {7, Site::None, "Out of memory in Unknown/op"},
  };
  for (const Case& c : cases) {
    Scenario s;
    s.useBuiltInDefaults();
    try {
      errorTrap(s.program, Failure(c.code, "op", c.site));
      // ADD_FAILURE records the miss and carries on, so one case that returns does not hide the
      // results of those after it.
      ADD_FAILURE() << c.report << ": the trap returned";
    } catch (const ProgramEnded& ended) {
      EXPECT_EQ(ended.report, c.report);
    }
  }
}

// An overflow sends XOFF; when that send fails too, the second failure ends the program.
TEST(TrapRules, FailureWhileARuleRunsIsFatal) {
  Scenario s;
  s.useBuiltInDefaults();
  Program& p = s.program;
  p.line.device = s.ports.device("COM1:");
  // Writing to the line now fails with 24, while the failure handed to the trap is 69. The two
  // numbers differ so that the report shows which failure ended the program.
  s.line.failWritesWith(code::deviceTimeout);
  try {
    errorTrap(p, Failure(code::bufferOverflow, "receive", Site::Terminal));
    FAIL() << "the trap returned";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.exitStatus, 1);
    // The first 18 characters are exactly "Device Timeout in ". The place after them is left open,
    // since the second failure comes from the send and not from the site passed in above.
    EXPECT_EQ(ended.report.substr(0, 18), "Device Timeout in ");
  }
  EXPECT_EQ(p.term.statusText.substr(0, 34), " Sorry, NON-RECOVERABLE ERROR  24 ");
}

// A printer that fails again while it is being closed is not a second failure.
TEST(TrapRules, ClosingABrokenPrinterIsNotASecondFailure) {
  // Both calls throw, so whichever way the trap tries to finish with this printer it meets another
  // failure while a rule is running.
  struct Broken : Printer {
    void write(std::string_view) override { fail(code::deviceTimeout, "write"); }
    void close() override { fail(code::deviceTimeout, "close"); }
  };
  // The two codes reach the closing of the printer through different rules: the time-out resumes
  // after the printout, the overflow at the pass start. The outcome for the printer must be the
  // same.
  for (int failureCode : {code::deviceTimeout, code::bufferOverflow}) {
    Scenario s;
    s.useBuiltInDefaults();
    Program& p = s.program;
    p.line.device = s.ports.device("COM1:");
    p.printChannel.printer = std::make_unique<Broken>();
    p.term.printoutOn = true;
    Resume next = errorTrap(p, Failure(failureCode, "write", Site::PrintoutStep));
    EXPECT_EQ(next, failureCode == code::deviceTimeout ? Resume::AfterPrintout : Resume::PassStart);
    // The channel must be empty even though close() threw. A pointer kept after the failed close
    // would leave the broken printer in use.
    EXPECT_FALSE(p.printChannel.printer);
    EXPECT_FALSE(p.term.printoutOn);
    EXPECT_NE(s.row(1).find("<<PRINTOUT OFF>>"), std::string::npos);
  }
}

// --- the rules met in the running program ---------------------------------------------

// The program on the scenario's fakes but with the host printers of the working
// directory, whose time-out is short so that a stalled printer fails at once.
class WithHostPrinters : public ::testing::Test {
 protected:
  // A run has two ends: the program's own exit status, or ScenarioDone, which is turned into -1 so
  // that a script that ran out is not mistaken for an exit.
  int run() {
    try {
      return runProgram(program);
    } catch (const ScenarioDone&) {
      return -1;
    }
  }
  // This reads the fixture's own program. The scenario holds another one, s.program, which is not
  // the one run here, so s.screenText() is not a substitute.
  std::string screen() const {
    std::string all;
    for (int r = 1; r <= Screen::rows; ++r) all += program.screen.rowText(r) + "\n";
    return all;
  }
  // The link stands in for the device and must exist before the program opens the printer. Calling
  // this again for another device is fine, as an existing directory is accepted, but a second link
  // of the same name throws.
  void bind(std::string_view device, const std::filesystem::path& target) {
    std::filesystem::create_directory(s.dir / "dosdevices");
    std::filesystem::create_symlink(target, s.dir / "dosdevices" / device);
  }
  // The order of these four members matters, because members are built in the order declared: the
  // printers need the scenario's directory, the platform needs the scenario's fakes and the
  // printers, and the program needs the platform.
  Scenario s;
  HostPrinters printers{s.dir.path(), 100ms};
  Platform platform{s.keyboard, s.display, s.tone, s.clock, s.ports, printers, s.disk};
  Program program{platform};
};

TEST_F(WithHostPrinters, PrinterThatStopsAnsweringWhilePrintoutIsOn) {
  ASSERT_EQ(mkfifo((s.dir / "stalled").c_str(), 0600), 0);
  // A reader is held open so that the FIFO can be opened for writing; the printer then stalls on a
  // full pipe and not at the open. O_NONBLOCK lets this open return before there is a writer.
  int reader = ::open((s.dir / "stalled").c_str(), O_RDONLY | O_NONBLOCK);  // never read
  ASSERT_GE(reader, 0);
  // The pipe is shrunk so that little output fills it. The 60 lines sent below make 60 x 80 = 4800
  // bytes, more than the 4096 asked for; with the usual larger pipe they would all fit and nothing
  // would stall.
  fcntl(reader, F_SETPIPE_SZ, 4096);
  bind("lpt1", s.dir / "stalled");
  s.startTerminal();
  s.press(5, key::ctrlPrtSc);
  std::string lines;
  for (int i = 0; i < 60; ++i) lines += std::string(79, 'a' + i % 26) + "\r";
  s.remote(20, lines);
  // This comes long after the flood, so finding it on the screen shows that the terminal kept
  // receiving after the trap had switched the printout off.
  s.remote(200, "still here");
  run();
  ::close(reader);
  EXPECT_NE(screen().find("<<TIMEOUT>><<PRINTOUT OFF>>"), std::string::npos) << screen();
  EXPECT_FALSE(program.term.printoutOn);
  EXPECT_FALSE(program.printChannel.printer);
  EXPECT_NE(screen().find("still here"), std::string::npos);
  EXPECT_FALSE(program.term.printBuffer.empty()) << "the line not printed is kept";
}

TEST_F(WithHostPrinters, PrinterOutOfPaper) {
  // On Linux this device accepts an open and refuses each write for want of space, which makes the
  // failure come from the write and not from opening the printer.
  bind("lpt1", "/dev/full");
  s.startTerminal();
  s.press(5, key::ctrlPrtSc);
  s.remote(20, "abc\r");
  s.remote(30, "def");
  run();
  EXPECT_NE(screen().find("abc"), std::string::npos);
  // The marks and the next received text share a row with nothing between them: the trap writes at
  // the cursor and the terminal goes on from there.
  EXPECT_NE(screen().find("<<CHECK PRINTER>>def"), std::string::npos) << screen();
  EXPECT_FALSE(program.term.printoutOn);
  // Unlike a time-out, which drops the channel, running out of paper ends the printout but keeps
  // the printer open.
  EXPECT_TRUE(program.printChannel.printer) << "the channel stays open";
  // The line that could not be printed stays buffered, with its carriage return.
  EXPECT_EQ(program.term.printBuffer, "abc\r");
}

// The two cases fail at different moments: a FIFO without a reader cannot be opened for writing
// straight away, while the full device opens and then refuses the init string.
TEST_F(WithHostPrinters, SwitchingPrintoutOnWithAPrinterThatFails) {
  struct Case {
    const char* what;
    const char* init;
    bool fifo;
    const char* marks;
  } cases[] = {
      {"no reader behind the device", "", true, "<<TIMEOUT>><<PRINTOUT OFF>>"},
      {"out of paper at the init string", "\x1b@", false, "<<CHECK PRINTER>>"},
  };
  // The fixture's members serve a single run, so each case builds its own set in the same order:
  // scenario, printers, platform, program.
  for (const Case& c : cases) {
    Scenario s2;
    HostPrinters hostPrinters{s2.dir.path(), 100ms};
    Platform platform2{s2.keyboard, s2.display, s2.tone, s2.clock, s2.ports, hostPrinters, s2.disk};
    Program p{platform2};
    std::filesystem::create_directory(s2.dir / "dosdevices");
    if (c.fifo) mkfifo((s2.dir / "nobody").c_str(), 0600);
    std::filesystem::create_symlink(c.fifo ? s2.dir / "nobody" : "/dev/full",
                                    s2.dir / "dosdevices" / "lpt1");
    DefaultsTable table = builtInDefaults();
    table.value[setting::printInit] = c.init;
    // The init string reaches the program through the defaults file, so the file has to be in
    // place before the run starts.
    s2.dir.write("telvaro.def", formatDefaultsFile(table));
    s2.startTerminal();
    s2.press(5, key::ctrlPrtSc);
    s2.remote(20, "goes on");
    try {
      runProgram(p);
    } catch (const ScenarioDone&) {
    }
    std::string all;
    // The bar ends each row, so a match cannot run from one row into the next. The longest text
    // sought is 27 characters of marks plus 7 of "goes on", 34 in all, which fits in the 38
    // columns kept.
    for (int r = 1; r <= 24; ++r) all += p.screen.rowText(r).substr(0, 38) + "|";
    // The announcement is expected even though the switching on fails: it comes before the printer
    // is found wanting.
    EXPECT_NE(all.find("===PRINTOUT ON==="), std::string::npos) << c.what;
    EXPECT_NE(all.find(std::string(c.marks) + "goes on"), std::string::npos) << c.what << all;
    EXPECT_FALSE(p.term.printoutOn) << c.what;
  }
}

TEST(TrapInTerminal, SerialLineErrorIsAnEmptyMarkedStatus) {
  Scenario s;
  s.startTerminal();
  s.remote(5, "ab");
  // The error is flagged before "cd" is delivered, so the marks must land between the two pieces
  // of text and neither piece may be lost.
  s.at(10, [&] {
    s.line.flagLineError();
    s.line.deliver("cd");
  });
  s.run();
  EXPECT_EQ(s.row(2).substr(0, 8), "ab<<>>cd");
  // The marks on the screen are the status text between << and >>, so an empty status shows as
  // "<<>>".
  EXPECT_EQ(s.program.term.statusText, "");
}

TEST(TrapInTerminal, OverflowSendsXoffAgainAndLosesNothingThatFitted) {
  Scenario s;
  s.startTerminal();
  // Numbered lines "0001\r" ...; the remote ignores XOFF and sends 1000 bytes more.
  auto numbered = [](int from, int to) {
    // Each line is 5 bytes, for example 7 becomes "0007" and a carriage return. The numbers must
    // stay below 10000: with five digits the unsigned 4 - size would wrap to a huge count.
    std::string text;
    for (int n = from; n <= to; ++n) {
      std::string digits = std::to_string(n);
      text += std::string(4 - digits.size(), '0') + digits + "\r";
    }
    return text;
  };
  std::size_t queuedAtSecondXoff = 0;
  int xoffs = 0;
  // The hook plays the remote from inside the program's own write, so the extra bytes arrive at
  // the very moment XOFF goes out. Other writes, such as the modem setup, are passed over.
  s.line.onWrite = [&](std::string_view bytes) {
    if (bytes != "\x13") return;
    if (++xoffs == 1) s.line.deliver(numbered(1631, 1830));
    // The second XOFF is sent by the trap. The queue is measured here, before it is drained, to
    // show that the failed read had removed nothing from it.
    if (xoffs == 2) queuedAtSecondXoff = s.program.line.queue.size();
  };
  // These 8150 bytes leave 42 free in the queue. That is low enough for the first XOFF, and the
  // 1000 bytes sent in answer then overflow it.
  s.remote(5, numbered(1, 1630));  // 8150 bytes: fewer than 128 free
  s.run();
  EXPECT_EQ(xoffs, 2);
  EXPECT_EQ(queuedAtSecondXoff, ReceiveQueue::capacity) << "the failing read took nothing";
  EXPECT_EQ(s.program.term.statusText, "OVERFLOW");
  EXPECT_TRUE(s.program.line.queue.size() == 0);
  // The last 42 bytes that fitted: lines 1631 to 1638 and "16" of 1639, on the last rows.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.row(16 + i), std::to_string(1631 + i));
  // Eight whole lines take 40 of the 42 bytes, which leaves two characters of the ninth.
  EXPECT_EQ(s.row(24), "16");
  // The order is XOFF for the nearly full queue, XOFF again from the trap, then a single XON after
  // draining. Without the last one a remote that obeys would stay silent.
  EXPECT_EQ(s.line.written().substr(s.line.written().size() - 3), "\x13\x13\x11");
}

TEST(TrapInTerminal, OverflowWithPrintoutOnSwitchesItOff) {
  Scenario s;
  // The flood is stripped from the screen, so the marks stay in view.
  DefaultsTable table = builtInDefaults();
  // 120 is the character code of 'x', the one character the flood is made of.
  table.value[setting::strip1] = "120";
  table.value[setting::replace1] = "0";
  s.dir.write("telvaro.def", formatDefaultsFile(table));
  s.startTerminal();
  s.press(5, key::ctrlPrtSc);
  // The flood is larger than the queue, which the numbers in the test above put at 8150 + 42 =
  // 8192 bytes.
  s.remote(20, std::string(8500, 'x'));
  s.remote(30, "after");
  s.run();
  EXPECT_EQ(s.row(4).substr(0, 33), "<<OVERFLOW>><<PRINTOUT OFF>>after");
  EXPECT_FALSE(s.program.term.printoutOn);
  EXPECT_FALSE(s.program.printChannel.printer);
  // One close shows that the overflow rule ended the printout properly and did not close the
  // channel a second time.
  EXPECT_EQ(s.printers.closes, 1);
  // XOFF from the full queue, again from the trap, XON once drained.
  EXPECT_EQ(s.line.written(), "F 3\r\x13\x13\x11");
}

TEST(TrapAtStartUp, WithoutASerialPortTheProgramEnds) {
  Scenario s;
  DefaultsTable table = builtInDefaults();
  // A value that differs from the built-in 300 makes the file recognisable, so the comparison at
  // the end would notice if start-up had re-created the defaults.
  table.value[setting::baudRate] = "1200";
  const std::string file = formatDefaultsFile(table);
  s.dir.write("telvaro.def", file);
  s.ports.setAvailable(false);
  s.startTerminal();
  EXPECT_EQ(s.run(), 1);
  std::string all = s.screenText();
  EXPECT_NE(all.find("\n*** This program requires that you have a serial port.\n\n\n"
                     "(returning to DOS)"),
            std::string::npos)
      << all;
  EXPECT_EQ(s.dir.read("telvaro.def"), file);
  EXPECT_EQ(s.line.opens(), 0);
  EXPECT_EQ(s.program.errors.finalReport, "no serial port COM1:");  // why, for the host terminal
}

// A port that another process holds: its notice first, then the end for want of a port;
// the notice is the report for the host terminal.
TEST(TrapAtStartUp, APortHeldElsewhereIsNamedBeforeTheEnd) {
  Scenario s;
  const std::string notice = "COM1: /dev/ttyUSB0 is in use by process 4321 (python3).";
  s.line.failOpenWith(code::deviceUnavailable, notice);
  s.startTerminal();
  EXPECT_EQ(s.run(), 1);
  // The two messages are sought as one string, which checks their order and that nothing is
  // written between them.
  EXPECT_NE(s.screenText().find("\n*** " + notice +
                                "\n*** This program requires that you have a serial port.\n"),
            std::string::npos)
      << s.screenText();
  // The notice takes the place of the general "no serial port" report, so the host terminal is
  // told the more exact reason.
  EXPECT_EQ(s.program.errors.finalReport, notice);
}

TEST(TrapAtStartUp, WriteProtectedDirectoryWaitsForTheUserThenGoesOn) {
  Scenario s;
  ReadOnlyDirectory readOnly(s.dir.path());
  if (!readOnly.active()) GTEST_SKIP() << "a read-only bind mount needs CAP_SYS_ADMIN";
  s.startTerminal();  // this key answers the first "hit any key"
  std::string during;
  // The screen is copied before the directory is released, while the program still waits for a
  // key; at the end of the run the prompt may be gone. The key follows one tick later, so the
  // retry finds the directory writable.
  s.at(40, [&] {
    during = s.screenText();
    readOnly.release();
  });
  s.type(41, " ");
  s.run();
  EXPECT_NE(during.find("*** Can't read/write file in the default drive.\n"
                        "Correct and hit any key to resume.."),
            std::string::npos)
      << during;
  // The key file did not exist at the start, so its presence proves that the failed step was
  // really done again after the key and not skipped.
  EXPECT_EQ(s.dir.read("telvaro.key"), initialKeyFile());
  EXPECT_EQ(s.row(1).substr(0, 14), "===Proceed ...");
  EXPECT_EQ(s.row(25), " " + std::string(helpText));
  EXPECT_EQ(s.line.written(), "F 3\r");
}

// Refused line settings on a protected disk: the defaults cannot be re-created, which is
// trapped again (not fatal) and waits for the user; then start-up goes on.
TEST(TrapAtStartUp, RefusedLineSettingsOnAProtectedDisk) {
  Scenario s;
  DefaultsTable table = builtInDefaults();
  table.value[setting::baudRate] = "12";
  s.dir.write("telvaro.def", formatDefaultsFile(table));
  // With the key file already there, the defaults file is what start-up has to write. Both files
  // must be written before the directory is made read-only.
  s.dir.write("telvaro.key", initialKeyFile());
  ReadOnlyDirectory readOnly(s.dir.path());
  if (!readOnly.active()) GTEST_SKIP() << "a read-only bind mount needs CAP_SYS_ADMIN";
  s.startTerminal();
  std::string during;
  s.at(40, [&] {
    during = s.screenText();
    readOnly.release();
  });
  for (double tick : {41, 80, 120}) s.type(tick, " ");
  s.run();
  // Written at the cursor behind the title box, so it wraps onto the next row.
  EXPECT_NE(during.find("Re-initializing Default File ***"), std::string::npos) << during;
  EXPECT_NE(during.find("*** Can't read/write file in the default drive."), std::string::npos);
  // After the release the refused file is replaced by the built-in defaults, and the line is
  // opened with their 300 in place of the refused 12.
  EXPECT_EQ(s.dir.read("telvaro.def"), formatDefaultsFile(builtInDefaults()));
  EXPECT_EQ(s.program.settings.openString, "COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(s.line.written(), "F 3\r");
}

}  // namespace
}  // namespace telvaro::test

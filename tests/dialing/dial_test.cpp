// The directory screen's prompt and dialing, on the scripted line and the virtual clock:
// the bytes the modem gets and when, the line and switches put in force, the screen.
#include <gtest/gtest.h>

#include "console/console.h"
#include "dialing/directory_fixture.h"
#include "fkeys/fkeys.h"
#include "settings/settings.h"
#include "support/read_only_directory.h"

namespace telvaro::test {
namespace {

const FakeSerialDevice::Write* lastWrite(const Scenario& s) {
  return s.line.writes().empty() ? nullptr : &s.line.writes().back();
}

TEST(DialPrompt, AnswersDialPageOrAskAgain) {
  struct Case {
    const char* answer;
    const char* dialled;  // empty: nothing dialled
    const char* row21;    // what the prompt row then starts with
  } cases[] = {
      {"12", "ATDT555-1234\r", nullptr},
      {"+12", "ATDT1555-1234\r", nullptr},
      {"-12", "ATDT8555-1234\r", nullptr},
      {"+-5", "ATDT81555-5555\r", nullptr},  // the minus prefix first, then the plus
      {"5.4", "ATDT555-5555\r", nullptr},
      {"60", "ATDT555-6060\r", nullptr},
      {"61", "", "Dial entry #:             | or..."},
      {"0", "", "Dial entry #:             | or..."},
      {"", "", "Dial entry #:             | or..."},
      {"+61", "", "Dial entry #:             | or..."},
      {".6", "", "Dial entry #:             | or..."},
      {"abc", "", "Dial entry #:             | or..."},
      {"r", "", "Revise/add entry #:       | or..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Scenario s;
    s.dir.write("telvaro.dir", directoryWith({{5, {"Five", "555-5555"}},
                                              {12, {"Twelve", "555-1234"}},
                                              {60, {"Sixty", "555-6060"}}},
                                             "ATDT", "1", "8"));
    s.startTerminal();
    atDirectory(s, 5, std::string(c.answer) + "\r");
    s.run();
    const std::string sent = s.line.written();
    if (*c.dialled) {
      EXPECT_EQ(sent.substr(sent.size() - std::string(c.dialled).size()), c.dialled);
      EXPECT_EQ(s.program.dialing.lastDialedNumber,
                std::string(c.dialled).substr(4, std::string(c.dialled).size() - 5));
      continue;
    }
    EXPECT_EQ(sent.find("ATDT"), std::string::npos);
    EXPECT_EQ(s.row(21).substr(0, 33), c.row21);
    if (std::string(c.row21).starts_with("Dial")) {
      EXPECT_EQ(s.beeps(), 2) << "Alt-D's beep and the refusal's";
      EXPECT_EQ(s.program.screen.row(), 21);
      EXPECT_EQ(s.program.screen.column(), 14);
    }
  }
}

TEST(DialPrompt, PagesWrapAndThePageIsKeptUntilTheNextAltD) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::altD);
  s.type(10, "B\r");
  s.at(12, [&] { EXPECT_EQ(s.row(5).substr(0, 3), "46-"); });
  s.type(13, "F\r");
  s.at(15, [&] { EXPECT_EQ(s.row(1).substr(0, 27), "===DIALING DIRECTORY  1 ==="); });
  s.type(16, "F\rF\rX\r");
  s.at(20, [&] {
    EXPECT_EQ(s.row(1), "===Proceed ...");
    EXPECT_EQ(s.row(25), " " + std::string(helpText));
  });
  s.type(21, "hi");
  s.press(25, key::altD);
  s.run();
  EXPECT_EQ(s.sentAfterSetup(), "hi");
  EXPECT_EQ(s.row(1).substr(0, 27), "===DIALING DIRECTORY  3 ===");
  EXPECT_EQ(s.row(5).substr(0, 3), "31-");
  EXPECT_EQ(s.row(19).substr(0, 3), "45-");
}

TEST(Dialing, EntryGoesOut15TicksAfterTheSecondFormatCommand) {
  Scenario s;
  s.dir.write("telvaro.dir", directoryWith({{12, {"The BBS", "555-1234"}}}));
  s.startTerminal();
  atDirectory(s, 5, "12\r");
  s.remote(30, "\r\nCONNECT 1200\r\n");
  s.run();
  const auto& w = s.line.writes();
  ASSERT_GE(w.size(), 4u);
  const std::size_t n = w.size();
  EXPECT_EQ(w[n - 3].bytes, "F 4\r\r") << "on the old line";
  EXPECT_EQ(w[n - 2].bytes, "F 4\r") << "on the new line";
  EXPECT_EQ(w[n - 1].bytes, "ATDT555-1234\r");
  EXPECT_DOUBLE_EQ(w[n - 1].tick - w[n - 2].tick, 15);
  EXPECT_EQ(s.line.lastFormat(), (LineFormat{1200, 'N', 8, 1}));
  EXPECT_EQ(s.program.settings.openString, "COM1:1200,N,8,1,CS,DS");
  EXPECT_EQ(s.program.dialing.lastDialedName, padded("The BBS", 24));
  EXPECT_EQ(s.program.commands.callStartTime, timeAt(s, w[n - 1].tick));
  // The modem's answer shows below the dialing line, in the terminal.
  EXPECT_EQ(s.row(1), "===DIALING The BBS");
  EXPECT_EQ(s.row(3), "CONNECT 1200");
  EXPECT_EQ(s.row(25), " " + std::string(helpText));
}

TEST(Dialing, EntryParametersMakeTheOpenStringAndTheFormatCommand) {
  struct Case {
    TypedEntry entry;
    const char* openString;
    LineFormat format;
    const char* formatCommand;
    const char* dialled;
  } cases[] = {
      {{"------------------------", "- --- --- ----"},
       "COM1:1200,N,8,1,CS,DS",
       {1200, 'N', 8, 1},
       "F 4\r",
       "ATDT- --- --- ----\r"},
      {{"Old", "555-0300", "300", "E", "7", "1"},
       "COM1:300,E,7,1,CS,DS",
       {300, 'E', 7, 1},
       "F 3\r",
       "ATDT555-0300\r"},
      {{"Slow", "9", "75", "O", "7", "2"},
       "COM1:75,O,7,2,CS,DS",
       {75, 'O', 7, 2},
       "F 2\r",
       "ATDT9\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.openString);
    Scenario s;
    s.dir.write("telvaro.dir", directoryWith({{7, c.entry}}));
    s.startTerminal();
    atDirectory(s, 5, "7\r");
    s.run();
    const auto& w = s.line.writes();
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(s.program.settings.openString, c.openString);
    EXPECT_EQ(s.line.lastFormat(), c.format);
    EXPECT_EQ(w[w.size() - 2].bytes, c.formatCommand);
    EXPECT_EQ(w.back().bytes, c.dialled);
  }
}

TEST(Dialing, EntrySwitchesAreInForceAfterTheDial) {
  Scenario s;
  s.dir.write("telvaro.dir",
              directoryWith(
                  {{2, {"Host", "1", "1200", "N", "8", "1", "Y", "Y", 2, "013/010/300/065/", "5"}},
                   {3, {"Plain", "2"}}}));
  s.startTerminal();
  atDirectory(s, 5, "2\r");
  s.remote(30, std::string("a\rb\0", 4));
  s.run();
  const WorkingSettings& w = s.program.settings;
  EXPECT_TRUE(w.echoOn);
  EXPECT_TRUE(w.messagesOn);
  EXPECT_EQ(w.stripCount, 2);
  EXPECT_EQ(w.stripChars[1], "\r");
  EXPECT_EQ(w.replaceChars[1], "\n");
  EXPECT_EQ(w.stripChars[2], std::string(1, '\0')) << "a code above 255 counts as 0";
  EXPECT_EQ(w.replaceChars[2], "A");
  EXPECT_EQ(w.pacingOption, "=P5");
  // The received carriage return became a line feed (then dropped) and the NUL an "A".
  EXPECT_EQ(s.row(2), "abA");

  Scenario again;
  again.dir.write("telvaro.dir", s.dir.read("telvaro.dir"));
  again.startTerminal();
  atDirectory(again, 5, "2\r");
  atDirectory(again, 20, "3\r");
  again.run();
  EXPECT_FALSE(again.program.settings.echoOn);
  EXPECT_EQ(again.program.settings.stripCount, 0);
  EXPECT_EQ(again.program.settings.stripChars[1], "\r") << "slots beyond the count stay";
  EXPECT_EQ(again.program.settings.pacingOption, "");
}

// A pair whose replacement is 000 removes the character: nothing (no NUL) takes its place.
TEST(Dialing, PairWithoutReplacementRemovesTheCharacter) {
  Scenario s;
  s.dir.write("telvaro.dir",
              directoryWith({{4, {"Host", "4", "1200", "N", "8", "1", "N", "N", 1, "065/000/"}}}));
  s.startTerminal();
  atDirectory(s, 5, "4\r");
  s.remote(30, "xAyA\r\n");
  s.run();
  EXPECT_EQ(s.row(2), "xy");
}

// A write-protected disk with all three files on it: the program starts without a word
// about them, its keys are there and Alt-K shows them, the directory is shown and dialled;
// only a revision, when it is written, is refused (and ends the directory, as now).
TEST(Dialing, WriteProtectedDiskIsReadAndDialled) {
  Scenario s;
  const std::string directory = directoryWith({{12, {"Fast", "555-1234"}}});
  s.dir.write("telvaro.dir", directory);
  s.writeDefaults({});
  FunctionKeyTable keys;
  keys.text[1] = "first key";
  s.dir.write("telvaro.key", keyFileOf(keys));
  ReadOnlyDirectory readOnly(s.dir.path());
  if (!readOnly.active()) GTEST_SKIP() << "a read-only bind mount needs CAP_SYS_ADMIN";
  s.startTerminal();
  std::string started, page, keyPage;
  s.at(4, [&] { started = s.screenText(); });
  s.press(5, 32);
  s.at(10, [&] { page = s.row(16); });
  s.type(11, "12\r");
  s.press(40, 37);  // Alt-K
  s.at(50, [&] { keyPage = s.program.screen.rowText(5).substr(38); });
  s.type(51, "x");
  // A revision: entry 1 renamed, confirmed.
  atDirectory(s, 60, "R\r1\rNew name\r\r\r\r\r\r\r\r\r\rY\r");
  std::string refused;
  s.at(110, [&] { refused = s.screenText(); });
  s.type(111, " ");
  s.run();
  EXPECT_EQ(started.find("***"), std::string::npos) << started;
  EXPECT_EQ(page.substr(0, 7), "12-Fast") << page;
  EXPECT_NE(s.line.written().find("ATDT555-1234\r"), std::string::npos);
  EXPECT_EQ(keyPage.substr(0, 15), "\xb3 1 = first key") << keyPage;
  EXPECT_NE(refused.find("*** Can't read/write file in the default drive."), std::string::npos)
      << refused;
  EXPECT_NE(s.screenText().find("===Proceed ..."), std::string::npos) << s.screenText();
  readOnly.release();
  EXPECT_EQ(s.dir.read("telvaro.dir"), directory);
}

// The line switch with rollback: the old line stays in force, the entry is reported, and
// the revise prompt follows with the page still on the screen.
TEST(Dialing, RefusedParametersLeaveTheOldLineWorking) {
  Scenario s;
  s.dir.write(
      "telvaro.dir",
      directoryWith({{12, {"Fast", "555-1234", "1200", "N", "8", "1", "Y", "Y", 1, "013/010/"}}}));
  s.line.refuseFormats([](const LineFormat& f) { return f.baud == 1200; });
  s.startTerminal();
  atDirectory(s, 5, "+12\r");
  s.at(15, [&] {
    EXPECT_EQ(s.row(20), "*** Invalid parameters for entry #12");
    EXPECT_EQ(s.row(21).substr(0, 19), "Revise/add entry #:");
    EXPECT_EQ(s.row(16).substr(0, 7), "12-Fast");
  });
  s.type(16, "X\rX\r");
  s.type(20, "ok");
  s.run();
  EXPECT_TRUE(s.line.isOpen());
  EXPECT_EQ(s.line.lastFormat(), (LineFormat{300, 'E', 7, 1}));
  EXPECT_EQ(s.program.settings.openString, "COM1:300,E,7,1,CS,DS");
  EXPECT_FALSE(s.program.settings.echoOn);
  EXPECT_EQ(s.program.settings.stripCount, 0);
  EXPECT_EQ(s.sentAfterSetup(), "F 4\r\rF 3\rok") << "nothing dialled; typing works";
  EXPECT_EQ(s.program.dialing.lastDialedNumber, "");
}

// A port that cannot be had when the entry's line is opened (its binding re-pointed at
// nothing, or another program took the tty) is the entry's refusal, as in the parameters
// menu: the program goes on at the revise prompt instead of ending.
TEST(Dialing, PortGoneAtTheEntrysOpenIsReportedNotFatal) {
  Scenario s;
  s.dir.write("telvaro.dir",
              directoryWith({{12, {"Fast", "555-1234", "1200", "N", "8", "1", "Y", "Y"}}}));
  s.startTerminal();
  s.at(4, [&] { s.ports.setAvailable(false); });
  atDirectory(s, 5, "12\r");
  s.at(15, [&] {
    EXPECT_EQ(s.row(20), "*** Invalid parameters for entry #12");
    EXPECT_EQ(s.row(21).substr(0, 19), "Revise/add entry #:");
  });
  s.type(16, "X\rX\r");
  s.run();
  EXPECT_FALSE(s.ended());
  EXPECT_EQ(s.program.dialing.lastDialedNumber, "");
  EXPECT_EQ(s.program.settings.openString, "COM1:300,E,7,1,CS,DS");
}

// The line's tty away when an entry is dialled (an adapter pulled, its link left pointing
// at nothing): the entry's own report, the revise prompt below the page, and nothing of
// the line's failure inside the prompt row; X, X then leave with row 25 saying so.
TEST(Dialing, LineAwayAtTheEntrysDialIsTheEntrysReport) {
  Scenario s;
  s.dir.write("telvaro.dir", directoryWith({{12, {"Fast", "555-1234"}}}));
  s.startTerminal();
  s.at(3, [&] { s.line.goAway(); });
  atDirectory(s, 5, "12\r");
  std::string report, prompt;
  s.at(15, [&] {
    report = s.row(20);
    prompt = s.row(21);
  });
  s.type(16, "X\rX\r");
  s.run();
  EXPECT_EQ(report, "*** Invalid parameters for entry #12");
  EXPECT_EQ(prompt.substr(0, 33), "Revise/add entry #:       | or...");
  EXPECT_EQ(s.row(1), "===Proceed ...");
  EXPECT_EQ(s.row(25).substr(0, 10), "\x10LINE AWAY");
  EXPECT_EQ(s.program.dialing.lastDialedNumber, "");
  EXPECT_EQ(s.line.written().find("555-1234"), std::string::npos) << "nothing is dialled";
}

// The same for a typed number: the defaults' line refused, the program says so, dials
// nothing and goes on with the line that worked.
TEST(Dialing, PortGoneAtAManualDialIsReportedNotFatal) {
  Scenario s;
  s.startTerminal();
  s.at(4, [&] { s.ports.setAvailable(false); });
  atDirectory(s, 5, "M\r555-1234\r");
  s.run();
  EXPECT_FALSE(s.ended());
  EXPECT_EQ(s.row(2), "*** Invalid Communication Parameter.");
  EXPECT_EQ(s.row(3), "===Proceed ...");
  EXPECT_EQ(s.line.written().find("555-1234"), std::string::npos) << "nothing is dialled";
  EXPECT_EQ(s.program.settings.openString, "COM1:300,E,7,1,CS,DS");
}

// The pairs are checked before the line is switched: nothing of the entry is in force.
TEST(Dialing, BadStrippingChangesNothing) {
  Scenario s;
  s.dir.write(
      "telvaro.dir",
      directoryWith(
          {{3, {"Odd", "555-0003", "2400", "N", "8", "1", "Y", "Y", 2, "010/000/-13/000/", "9"}}}));
  s.startTerminal();
  atDirectory(s, 5, "-3\r");
  s.run();
  EXPECT_EQ(s.row(20), "*** Invalid stripping for entry #3");
  EXPECT_EQ(s.row(21).substr(0, 19), "Revise/add entry #:");
  EXPECT_EQ(s.line.opens(), 1);
  EXPECT_EQ(s.sentAfterSetup(), "");
  EXPECT_EQ(s.program.settings.openString, "COM1:300,E,7,1,CS,DS");
  EXPECT_FALSE(s.program.settings.echoOn);
  EXPECT_EQ(s.program.settings.stripCount, 0);
  EXPECT_EQ(s.program.settings.pacingOption, "");
  EXPECT_EQ(s.beeps(), 2);
}

// Any byte after the dial command aborts the dial: an XON that is due goes out before it.
TEST(Dialing, NothingFollowsTheDialCommand) {
  Scenario s;
  s.dir.write("telvaro.dir", directoryWith({{1, {"Host", "127.0.0.1:2323"}}}));
  s.startTerminal();
  s.press(5, key::altD);
  s.at(10, [&] { s.program.term.xoffSent = true; });
  s.type(11, "1\r");
  s.run();
  const auto& w = s.line.writes();
  EXPECT_EQ(w.back().bytes, "ATDT127.0.0.1:2323\r");
  EXPECT_EQ(w[w.size() - 2].bytes, "\x11");
  EXPECT_FALSE(s.program.term.xoffSent);
}

TEST(Dialing, ManualNumberWithThePrefixesAndTheDefaults) {
  struct Case {
    const char* answer;
    const char* dialled;
  } cases[] = {
      {"-9,555-1234", "ATDT89,555-1234\r"},
      {"+5551234", "ATDT15551234\r"},
      {"1-800-FLOWERS", "ATDT1-800-FLOWERS\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Scenario s;
    s.dir.write("telvaro.dir",
                directoryWith({{1, {"Fast", "1", "2400", "N", "8", "1", "Y"}}}, "ATDT", "1", "8"));
    s.startTerminal();
    // First an entry at 2400 with echo, then the manual dial brings the defaults back.
    atDirectory(s, 5, "1\r");
    atDirectory(s, 30, "M\r" + std::string(c.answer) + "\r");
    s.run();
    const auto& w = s.line.writes();
    EXPECT_EQ(w.back().bytes, c.dialled);
    EXPECT_EQ(w[w.size() - 2].bytes, "F 3\r");
    EXPECT_DOUBLE_EQ(w.back().tick - w[w.size() - 2].tick, 15);
    EXPECT_EQ(s.line.lastFormat(), (LineFormat{300, 'E', 7, 1}));
    EXPECT_FALSE(s.program.settings.echoOn);
    EXPECT_EQ(s.program.dialing.lastDialedName, "");
    EXPECT_EQ(s.program.commands.callStartTime, timeAt(s, w.back().tick));
    EXPECT_EQ(s.row(1), "===DIAL PHONE #:" + std::string(c.answer));
    EXPECT_EQ(s.program.screen.row(), 2);
    EXPECT_EQ(s.program.screen.column(), 1);
  }
}

TEST(Dialing, EmptyManualAnswerIsCancelled) {
  Scenario s;
  s.dir.write("telvaro.dir", directoryWith({{1, {"Host", "555-1234"}}}));
  s.startTerminal();
  atDirectory(s, 5, "1\r");
  atDirectory(s, 30, "M\r\r");
  s.type(40, "z");
  s.run();
  EXPECT_EQ(s.row(1), "===DIAL PHONE #:");
  EXPECT_EQ(s.row(2), "(cancelled)");
  EXPECT_EQ(s.row(3), "===Proceed ...");
  EXPECT_EQ(s.program.dialing.lastDialedNumber, "555-1234");
  EXPECT_EQ(s.program.dialing.lastDialedName, "");
  EXPECT_EQ(lastWrite(s)->bytes, "z") << "no line switch, no dial";
  EXPECT_EQ(s.line.lastFormat(), (LineFormat{1200, 'N', 8, 1}));
}

}  // namespace
}  // namespace telvaro::test

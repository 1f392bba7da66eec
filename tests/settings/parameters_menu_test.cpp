// Alt-P, the communications parameters menu, in the running program: the screen rows,
// the bytes on the line at the old and the new format, and the line in force after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "serial/serial.h"
#include "settings/settings.h"
#include "support/scenario.h"

namespace telvaro::test {
namespace {

// Each write to the line with the format the line was in when it went out, as "300 E71".
using Write = std::pair<std::string, std::string>;
struct LineLog {
  explicit LineLog(Scenario& s) {
    s.line.onWrite = [this, &s](std::string_view bytes) {
      const LineFormat& f = s.line.lastFormat();
      writes.emplace_back(std::to_string(f.baud) + " " + f.parity + std::to_string(f.dataBits) +
                              std::to_string(f.stopBits),
                          std::string(bytes));
    };
  }
  // The writes after start-up's modem set-up.
  std::vector<Write> afterSetup() const {
    return writes.size() > 1 ? std::vector<Write>(writes.begin() + 1, writes.end())
                             : std::vector<Write>{};
  }
  std::vector<Write> writes;
};

const std::string e71 = "300 E71", n81 = "300 N81", o71 = "300 O71", s71 = "300 S71";

std::string menuRows(const Scenario& s, int from, int to) {
  std::string rows;
  for (int r = from; r <= to; ++r) rows += s.row(r) + "\n";
  return rows;
}

const std::string menuTop =
    "\n"
    "===COMMUNICATIONS PARAMETERS===\n"
    "\n"
    "Present parameters: 300,E,7,1,\n"
    "\n"
    "Echo-N Mesg-N Strip-N Pace-N\n"
    "\n"
    "Options:\n"
    "   1 -  300,E,7,1  (text)      2 -  300,N,8,1  (binary)\n"
    "   3 -  300,O,7,1  (text)      4 -  300,S,7,1  (text)\n"
    "               F - reset params to defaults\n"
    "               X - exit to terminal\n";

TEST(ParametersMenu, EachChoiceOnTheScreenAndTheLine) {
  struct Case {
    KeyValue key;
    std::string choose, result;  // rows 13 and 15
    std::vector<Write> writes;
    int beeps;
  } cases[] = {
      {"1", "Choose:  1", "New parameters are: 300,E,7,1,", {{e71, "F 3\r\r"}, {e71, "F 3\r"}}, 1},
      {"2", "Choose:  2", "New parameters are: 300,N,8,1,", {{e71, "F 4\r\r"}, {n81, "F 4\r"}}, 1},
      {"3", "Choose:  3", "New parameters are: 300,O,7,1,", {{e71, "F 2\r\r"}, {o71, "F 2\r"}}, 1},
      {"4", "Choose:  4", "New parameters are: 300,S,7,1,", {{e71, "F 1\r\r"}, {s71, "F 1\r"}}, 1},
      // An extended key's 0 beeps; its code 50 is the character "2".
      {extended(key::altM),
       "Choose:  2",
       "New parameters are: 300,N,8,1,",
       {{e71, "F 4\r\r"}, {n81, "F 4\r"}},
       2},
      {"f",
       "Choose: F",
       "Parameters reset to:300,E,7,1,",
       {{e71, "F 3\r\r"}, {e71, "F 3\r"}, {e71, "\r"}},
       1},
      {"x", "Choose: X", "(Present parameters still in effect)", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choose);
    Scenario s;
    LineLog log(s);
    s.startTerminal();
    s.press(5, key::altP);
    s.key(10, c.key);
    s.run();
    EXPECT_EQ(menuRows(s, 1, 12), menuTop);
    EXPECT_EQ(s.row(13), c.choose);
    EXPECT_EQ(s.row(14), "");
    EXPECT_EQ(s.row(15), c.result);
    if (c.key == "x") {
      EXPECT_EQ(s.row(16), "===Proceed ...");
      EXPECT_EQ(s.program.screen.row(), 17);
    } else {
      EXPECT_EQ(menuRows(s, 16, 20), "\nEcho-N Mesg-N Strip-N Pace-N\n\n===Proceed ...\n\n");
      EXPECT_EQ(s.program.screen.row(), 20);
    }
    EXPECT_EQ(s.row(25), " " + std::string(helpText));
    EXPECT_EQ(log.afterSetup(), c.writes);
    EXPECT_EQ(s.beeps(), c.beeps);
    // The reverse-video parameters are ten cells; the 35 blanks after them are normal.
    EXPECT_EQ(s.program.screen.cell(4, 21).attr, 0x70);
    EXPECT_EQ(s.program.screen.cell(4, 30).attr, 0x70);
    EXPECT_EQ(s.program.screen.cell(4, 31).attr, 0x07);
  }
}

// On a line that takes a new format as it stands (a call to a remote serial port) the set
// goes in force without a close, which would hang up, and without the modem set-up, which
// would reach the remote port as data.
TEST(ParametersMenu, ALineThatChangesInPlaceKeepsItsCall) {
  Scenario s;
  LineLog log(s);
  s.line.formatsInPlace = true;
  s.startTerminal();
  s.press(5, key::altP);
  s.key(10, "2");
  s.run();
  EXPECT_EQ(s.row(15), "New parameters are: 300,N,8,1,");
  EXPECT_EQ(s.line.opens(), 1) << "start-up's open only";
  EXPECT_EQ(s.line.reformats(), 1);
  EXPECT_EQ(s.line.lastFormat(), (LineFormat{300, 'N', 8, 1, true, false}));
  EXPECT_EQ(log.afterSetup(), std::vector<Write>{});
  EXPECT_EQ(s.program.line.openedWith.substr(0, 16), "COM1:300,N,8,1,C");
}

// The notice stands highlighted on row 15 until a result covers it with normal text.
TEST(ParametersMenu, WaitsAtRow13Column9AndBeepsForOtherKeys) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::altP);
  s.type(10, "50A");
  std::string notice;
  int row = 0, column = 0, beeps = 0;
  s.at(20, [&] {
    notice = s.row(15);
    row = s.program.screen.row();
    column = s.program.screen.column();
    beeps = s.beeps();
  });
  s.type(25, "x");
  s.run();
  EXPECT_EQ(notice, "NOTICE: Changing parameters will drop an established connection!");
  EXPECT_EQ(s.program.screen.cell(15, 1).attr, 0x07) << "covered by the result";
  EXPECT_EQ(row, 13);
  EXPECT_EQ(column, 9);
  EXPECT_EQ(beeps, 4) << "the menu's own and one for each key that is no choice";
  EXPECT_EQ(s.row(13), "Choose: X");
}

TEST(ParametersMenu, NoticeIsHighlighted) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::altP);
  s.run();
  EXPECT_EQ(s.program.screen.cell(15, 1).attr, 0x0F);
  EXPECT_EQ(s.program.screen.cell(15, 64).attr, 0x0F);
  EXPECT_TRUE(s.program.screen.cursorVisible());
}

// Choices 1 to 4 change the line alone; "F" brings back echo, messages, stripping and
// pacing as well, and the default speed after a dial at another.
TEST(ParametersMenu, ResetAfterADialBringsBackEveryDefault) {
  Scenario s;
  LineLog log(s);
  s.startTerminal();
  s.at(3, [&] {
    WorkingSettings& w = s.program.settings;
    switchLine(s.program, {"1200", "N", "8", "1"}, "COM1:1200,N,8,1,CS,DS");
    w.echoOn = w.messagesOn = true;
    w.stripCount = 1;
    w.stripChars[1] = "\r";
    w.pacingOption = "=P3";
  });
  s.press(5, key::altP);
  std::string present;
  s.at(15, [&] { present = s.row(4); });
  s.type(20, "F");
  s.run();
  EXPECT_EQ(present, "Present parameters: 1200,N,8,1") << "four digits: no trailing comma";
  const WorkingSettings& w = s.program.settings;
  EXPECT_EQ(w.current, (LineParameters{"300", "E", "7", "1"}));
  EXPECT_EQ(w.openString, "COM1:300,E,7,1,CS,DS");
  EXPECT_FALSE(w.echoOn);
  EXPECT_FALSE(w.messagesOn);
  EXPECT_EQ(w.stripCount, 0);
  EXPECT_EQ(w.pacingOption, "");
  EXPECT_EQ(s.line.lastFormat(), (LineFormat{300, 'E', 7, 1}));
  const std::string n1200 = "1200 N81";
  EXPECT_EQ(
      log.afterSetup(),
      (std::vector<Write>{
          {e71, "F 4\r\r"}, {n1200, "F 4\r"}, {n1200, "F 3\r\r"}, {e71, "F 3\r"}, {e71, "\r"}}));
  EXPECT_EQ(s.row(15), "Parameters reset to:300,E,7,1,");
  EXPECT_EQ(s.row(17), "Echo-N Mesg-N Strip-N Pace-N");
}

TEST(ParametersMenu, ChoiceKeepsEchoStrippingAndPacing) {
  Scenario s;
  s.writeDefaults({{setting::echo, "Y"},
                   {setting::messages, "y"},
                   {setting::strip1, "13"},
                   {setting::replace1, "10"},
                   {setting::strip1 + 2, "127"},
                   {setting::pacing, "5"}});
  s.startTerminal();
  s.press(5, key::altP);
  int row = 0, column = 0;
  s.at(15, [&] {
    row = s.program.screen.row();
    column = s.program.screen.column();
  });
  s.type(20, "3");
  s.run();
  EXPECT_EQ(menuRows(s, 4, 10),
            "Present parameters: 300,E,7,1,\n"
            "\n"
            "Echo-Y Mesg-Y Strip-2 Pace-=P5\n"
            "Strip #1 - / 13/ 10/\n"
            "Strip #2 - /127/000/\n"
            "\n"
            "Options:\n");
  // The menu lies two rows lower and the cursor stays where it waits without strip
  // lines, so the choice and what follows land two rows higher than the menu's own rows,
  // and the notice's end stays beside the echo line.
  EXPECT_EQ(row, 13);
  EXPECT_EQ(column, 9);
  EXPECT_EQ(menuRows(s, 13, 21),
            "         3     F - reset params to defaults\n"
            "               X - exit to terminal\n"
            "New parameters are: 300,O,7,1,\n"
            "\n"
            "Echo-Y Mesg-Y Strip-2 Pace-=P5ll drop an established connection!\n"
            "Strip #1 - / 13/ 10/\n"
            "Strip #2 - /127/000/\n"
            "\n"
            "===Proceed ...\n");
  EXPECT_TRUE(s.program.settings.echoOn);
  EXPECT_EQ(s.program.settings.stripCount, 2);
}

// A set the line refuses: the trap's words, the line that worked open again with its
// set-up, and the terminal going on with it.
TEST(ParametersMenu, RefusedSetLeavesTheOldLineWorking) {
  Scenario s;
  LineLog log(s);
  s.startTerminal();
  s.at(3, [&] { s.line.refuseFormats([](const LineFormat& f) { return f.dataBits == 8; }); });
  s.press(5, key::altP);
  s.type(10, "2");
  s.type(20, "AT\r");
  EXPECT_EQ(s.run(), -1) << "the program goes on";
  EXPECT_EQ(s.row(13), "Choose:  2");
  EXPECT_EQ(s.row(14), "*** Invalid Communication Parameter.");
  EXPECT_EQ(s.row(15), "(Present parameters still in effect)");
  EXPECT_EQ(s.row(16), "===Proceed ...");
  EXPECT_TRUE(s.line.isOpen());
  EXPECT_EQ(s.program.settings.current, (LineParameters{"300", "E", "7", "1"}));
  EXPECT_EQ(s.program.settings.openString, "COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(
      log.afterSetup(),
      (std::vector<Write>{{e71, "F 4\r\r"}, {e71, "F 3\r"}, {e71, "A"}, {e71, "T"}, {e71, "\r"}}));
  EXPECT_EQ(s.beeps(), 2);
}

TEST(ParametersMenu, ShortOpenStringsShowWhatTheyHave) {
  struct Case {
    std::string openString, shown;
  } cases[] = {{"COM1:1200,N,8,1", "1200,N,8,1"},
               {"COM1:75,N,8,1", "75,N,8,1"},
               {"COM1:", ""},
               {"COM", ""},
               {"COM2:19200,N,8,1,RS", "19200,N,8,"}};
  for (const Case& c : cases) {
    Scenario s;
    s.useBuiltInDefaults();
    s.program.settings.openString = c.openString;
    showLineParameters(s.program);
    EXPECT_EQ(s.row(1), c.shown) << c.openString;
    EXPECT_EQ(s.row(3), "Echo-N Mesg-N Strip-N Pace-N") << c.openString;
  }
}

}  // namespace
}  // namespace telvaro::test

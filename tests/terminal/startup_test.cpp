// Start-up from the notice screen to the terminal, with its failure paths.
#include "terminal/startup.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "settings/settings.h"
#include "support/scenario.h"

namespace telvaro::test {
namespace {

std::string repeat(int n, char c) {
  return std::string(n, c);
}

TEST(StartUp, NoticeScreenLayoutAndKeyWait) {
  Scenario s;
  std::string notice, row25;
  // Later screens overwrite the notice, so it is copied while it stands: no key is typed, and tick
  // 5 falls well inside the wait.
  s.at(5, [&] {
    notice = s.screenText();
    row25 = s.row(25);
  });
  s.run();
  std::string expectedRow2 =
      repeat(15, ' ') + repeat(15, '\xcd') + " M O R V A N E X " + repeat(15, '\xcd');
  EXPECT_NE(notice.find(repeat(59, ' ') + "tm"), std::string::npos);
  EXPECT_NE(notice.find(expectedRow2), std::string::npos);
  EXPECT_NE(notice.find(repeat(27, ' ') + "User-Supported Software"), std::string::npos);
  // The frame takes columns 7 to 70: six blanks, a corner, 62 line characters, a corner.
  EXPECT_NE(notice.find(repeat(6, ' ') + "\xd6" + repeat(62, '\xc4') + "\xb7"), std::string::npos);
  EXPECT_NE(notice.find(repeat(6, ' ') + "\xd3" + repeat(62, '\xc4') + "\xbd"), std::string::npos);
  EXPECT_EQ(row25, "Hit any key to continue ...");
}

TEST(StartUp, KeyWaitEndsByItselfAfterTwoThousandPolls) {
  Scenario s;
  bool waiting = false;
  // No key is scripted, so only the poll limit can end the wait; ten ticks before it the prompt
  // must still stand.
  s.at(1990, [&] { waiting = s.row(25) == "Hit any key to continue ..."; });
  s.run();
  EXPECT_TRUE(waiting);
  EXPECT_EQ(s.row(1).substr(0, 14), "===Proceed ...");
  // The clock gives only a lower limit for the whole run. The upper one comes from the first bytes
  // sent on the line, which go out once the wait is over.
  EXPECT_GE(s.clock.ticks(), 2000);
  EXPECT_LT(s.line.writes().front().tick, 2010);
}

TEST(StartUp, TitleScreenOnTheRightHalf) {
  Scenario s;
  s.startTerminal();
  s.run();
  // Row 1 is overwritten by "===Proceed ..." at the left only.
  EXPECT_EQ(s.row(1), "===Proceed ..." + repeat(24, ' ') + "     MAKE SURE THAT YOUR MODEM IS ON");
  // Column 39 is the first after the 14 characters and 24 blanks. It holds a blank, so the row's
  // text cannot show its colour and the attribute is checked by itself.
  EXPECT_EQ(s.program.screen.cell(1, 39).attr, 0x70);
  EXPECT_EQ(s.row(3), repeat(38, ' ') + "\xd5" + repeat(38, '\xcd') + "\xb8");
  // Each row of the box has 38 characters between its sides, filling columns 39 to 78.
  EXPECT_EQ(s.row(4), repeat(38, ' ') + "\xb3" + "      =====   TELVARO III    =====    \xb3");
  EXPECT_EQ(s.row(9), repeat(38, ' ') + "\xb3" + repeat(38, '\xc4') + "\xb3");
  EXPECT_EQ(s.row(16), repeat(38, ' ') + "\xd4" + repeat(38, '\xcd') + "\xbe");
  EXPECT_EQ(s.row(25), " " + std::string(helpText));
  // The cursor ends below the proceed line at the left edge, where received text begins, not
  // behind the box that was drawn on the right.
  EXPECT_EQ(s.program.screen.row(), 2);
  EXPECT_EQ(s.program.screen.column(), 1);
  EXPECT_TRUE(s.program.screen.cursorVisible());
}

TEST(StartUp, MissingDefaultsAreRecreatedSilently) {
  Scenario s;
  std::string row20;
  s.at(5, [&] { row20 = s.row(20); });
  s.run();
  EXPECT_EQ(row20, "");
  EXPECT_EQ(s.dir.read("telvaro.def"), formatDefaultsFile(builtInDefaults()));
  EXPECT_EQ(s.program.settings.openString, "COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(s.line.lastFormat().baud, 300);
  EXPECT_EQ(s.line.written(), "F 3\r");
}

// The speeds of today's adapters are taken from the defaults file as they stand.
TEST(StartUp, HighSpeedsFromTheDefaultsFile) {
  for (const char* baud : {"38400", "57600", "115200", "230400"}) {
    SCOPED_TRACE(baud);
    Scenario s;
    s.writeDefaults({{setting::baudRate, baud}, {setting::parity, "N"}, {setting::dataBits, "8"}});
    s.startTerminal();
    s.run();
    EXPECT_EQ(s.program.settings.openString, "COM1:" + std::string(baud) + ",N,8,1,CS,DS");
    EXPECT_EQ(s.line.lastFormat().baud, std::stoi(baud));
    // The format command goes with parity and data bits: N with 8 gives F 4 at each of these
    // speeds, while the built-in E with 7 gives F 3.
    EXPECT_EQ(s.line.written(), "F 4\r");
  }
}

TEST(StartUp, DamagedDefaultsShowTheMessageOnRowTwenty) {
  Scenario s;
  // One quoted line is not a whole table, so the file counts as damaged, which is reported, unlike
  // a missing one.
  s.dir.write("telvaro.def", "\"OLDMARKER\"\r\n");
  std::string row20;
  s.at(5, [&] { row20 = s.row(20); });
  s.run();
  EXPECT_EQ(row20, "*** Re-initializing Default File ***");
  EXPECT_EQ(s.dir.read("telvaro.def"), formatDefaultsFile(builtInDefaults()));
}

TEST(StartUp, RefusedLineSettingsRecreateTheDefaultsAndWaitAgain) {
  Scenario s;
  DefaultsTable table = builtInDefaults();
  // The file itself is well formed and loads without complaint; the speed is refused only when the
  // line is opened, after the first key wait.
  table.value[setting::baudRate] = "12";
  s.dir.write("telvaro.def", formatDefaultsFile(table));
  // This key ends the first wait, the one at tick 12 the second; the look at tick 10 falls between
  // them.
  s.type(0, " ");
  std::string message;
  s.at(10, [&] { message = s.screenText(); });  // after the beep of 4 ticks
  s.type(12, " ");
  s.run();
  // On the next screen line: the cursor stood behind the title box on row 16.
  EXPECT_NE(message.find("\xbe\n*** Re-initializing Default File ***\n"), std::string::npos)
      << message;
  EXPECT_NE(message.find("Hit any key to continue ..."), std::string::npos);  // a second wait
  EXPECT_EQ(s.program.settings.openString, "COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(s.dir.read("telvaro.def"), formatDefaultsFile(builtInDefaults()));
  // One format command in all: the refused attempt sent nothing.
  EXPECT_EQ(s.line.written(), "F 3\r");
}

TEST(StartUp, WithoutASerialPortTheProgramEndsAndKeepsTheDefaults) {
  Scenario s;
  DefaultsTable table = builtInDefaults();
  // Echo differs from the built-in value, so a file rewritten with the defaults would show in the
  // last comparison.
  table.value[setting::echo] = "Y";
  std::string file = formatDefaultsFile(table);
  s.dir.write("telvaro.def", file);
  s.ports.setAvailable(false);
  s.startTerminal();
  // Status 1 means the program ended by itself; a run that leaves it going returns -1.
  EXPECT_EQ(s.run(), 1);
  EXPECT_TRUE(s.ended());
  std::string screen = s.screenText();
  EXPECT_NE(screen.find("*** This program requires that you have a serial port."),
            std::string::npos);
  EXPECT_NE(screen.find("(returning to DOS)"), std::string::npos);
  // A missing port is no fault of the settings, so the file is kept byte for byte, whereas refused
  // settings replace it.
  EXPECT_EQ(s.dir.read("telvaro.def"), file);
}

}  // namespace
}  // namespace telvaro::test

// The command keys in the running terminal: keys in, screen rows, line bytes and the
// working settings out.
#include "commands/commands.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "fkeys/fkeys.h"
#include "settings/settings.h"
#include "support/scenario.h"

namespace telvaro::test {
namespace {

// Each key is pressed twice in its own scenario, so both wordings are seen and the flag must end
// as false. The pointer to member in the table lets one set of checks read either flag.
TEST(CommandKeys, EchoAndMessagesToggleWithTheirLines) {
  struct Case {
    int code;
    bool WorkingSettings::*flag;
    const char *on, *off;
  } cases[] = {
      {key::altE, &WorkingSettings::echoOn, "===ECHO ON===", "===ECHO OFF==="},
      {key::altM, &WorkingSettings::messagesOn, "===MESSAGES ON===", "===MESSAGES OFF==="},
  };
  for (const Case& c : cases) {
    Scenario s;
    s.startTerminal();
    s.type(5, "ab");
    s.press(6, c.code);
    s.press(7, c.code);
    s.run();
    // "ab" went out without echo; each toggle starts on the next line.
    EXPECT_EQ(s.left(2), "");
    // The cursor starts on row 2. A toggle steps down, prints on row 3 and leaves the cursor on
    // row 4; the second does the same from there, printing on row 5 and ending on row 6.
    EXPECT_EQ(s.left(3), c.on);
    EXPECT_EQ(s.left(4), "");
    EXPECT_EQ(s.left(5), c.off);
    EXPECT_EQ(s.program.screen.row(), 6);
    EXPECT_FALSE(s.program.settings.*c.flag);
    EXPECT_EQ(s.beeps(), 2);
    EXPECT_EQ(s.row(25), " " + std::string(helpText)) << "row 25 is not redrawn or touched";
  }
}

// Echo adds a copy on the screen and nothing on the line: "hi" appears on the row after the
// toggle's line, and the bytes sent are the same two characters.
TEST(CommandKeys, EchoOnShowsWhatIsTypedAfterIt) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::altE);
  s.type(6, "hi");
  s.run();
  EXPECT_EQ(s.left(3), "===ECHO ON===");
  EXPECT_EQ(s.left(4), "hi");
  EXPECT_EQ(s.sentAfterSetup(), "hi");
}

TEST(CommandKeys, KeysWithoutACommandDoNothing) {
  // Up, Down, End, Ins, Del, Ctrl-PgDn, Ctrl-Left, Ctrl-Right, Alt-A, Alt-B, Alt-O,
  // Alt-1's neighbours, Alt--, and codes beyond the table.
  for (int code : {key::up, key::down, key::end, key::ins, key::del, key::ctrlPgDn, key::ctrlLeft,
                   key::ctrlRight, key::altA, key::altB, key::altO, key::ctrlHome - 1,
                   key::altMinus, key::f11, 0, 255}) {
    Scenario s;
    s.startTerminal();
    s.press(5, code);
    s.run();
    EXPECT_EQ(s.left(2), "") << code;
    EXPECT_EQ(s.program.screen.row(), 2) << code;
    EXPECT_EQ(s.sentAfterSetup(), "") << code;
    EXPECT_EQ(s.beeps(), 0) << code;
    // The code is recorded although no command runs. The checks above would also pass if the key
    // had never been read.
    EXPECT_EQ(s.program.commands.commandCode, code);
  }
}

// PgDn and PgUp must be recorded as Alt-R and Alt-T, the commands they are second keys for, so
// that whatever reads commandCode later meets one value for each of the two transfers.
TEST(CommandKeys, FileCommandsSeeTheCodeOfAltROrAltT) {
  struct Case {
    int code, recorded;
  } cases[] = {{key::altR, key::altR}, {key::pgDn, key::altR}, {key::altT, key::altT},
               {key::pgUp, key::altT}, {key::altV, key::altV}, {key::altY, key::altY}};
  for (const Case& c : cases) {
    Scenario s;
    s.useBuiltInDefaults();
    try {
      // Called directly, with no terminal loop around it and no keys scheduled. ScenarioDone cuts
      // the command short at its prompt, so the code has to be recorded before the command starts
      // asking.
      dispatchCommand(s.program, c.code);
    } catch (const ScenarioDone&) {
      // the file prompt waits for a key that never comes
    }
    EXPECT_EQ(s.program.commands.commandCode, c.recorded) << c.code;
  }
}

TEST(CommandKeys, ArrowsAndKeyStringsAreTypedText) {
  Scenario s;
  std::string file = headerKeyRecord();
  // Records follow the header in a fixed order that the keys below depend on: F1 is record 1, F10
  // is 10, Alt-F1 is 11, Shift-F1 is 21 and Ctrl-F10 is 40. A record left out would shift all
  // later keys.
  for (int k = 1; k <= 40; ++k) {
    std::string text;
    if (k == 21) text = "ATZ\r";
    if (k == 40) text = "ctrl ten";
    if (k == 11) text = "alt one";
    if (k == 10) text = std::string(126, 'w');
    file += encodeKeyRecord(text);
  }
  s.dir.write("telvaro.key", file);
  s.startTerminal();
  // The temporary keys are set straight in memory before the first press at tick 5. Index 10
  // belongs to Alt-0, and index 2 is left alone so that Alt-2 has nothing to send.
  s.at(3, [&] {
    s.program.commands.tempKeys.text[1] = "one";
    s.program.commands.tempKeys.text[10] = "zero";
  });
  const int codes[] = {key::left, key::right, key::nul,  key::shiftF1, key::ctrlF10, key::altF1,
                       key::f1,   key::f10,   key::alt1, key::alt2,    key::alt0};
  for (int i = 0; i < 11; ++i) s.press(5 + i, codes[i]);
  s.run();
  // The length 3 is needed because the literal holds a NUL, at which the plain constructor would
  // stop. F1 and Alt-2 add nothing to the expected bytes, since their strings are empty.
  EXPECT_EQ(s.sentAfterSetup(), std::string("\x1d\x1c\0", 3) + "ATZ\rctrl tenalt one" +
                                    std::string(126, 'w') + "onezero");
  EXPECT_EQ(s.program.screen.row(), 2) << "nothing shown without echo";
}

TEST(CommandKeys, KeyStringWithCarriageReturnEchoesAsTwoLines) {
  Scenario s;
  // Only F1 gets a text; 39 empty records fill the file up to forty.
  std::string file = headerKeyRecord() + encodeKeyRecord("AT\rZ");
  for (int k = 2; k <= 40; ++k) file += encodeKeyRecord("");
  s.dir.write("telvaro.key", file);
  s.writeDefaults({{setting::echo, "Y"}});
  s.startTerminal();
  s.press(5, key::f1);
  s.run();
  // The carriage return inside the string moves the echo to the next row, while the line gets just
  // that carriage return and no line feed.
  EXPECT_EQ(s.left(2), "AT");
  EXPECT_EQ(s.left(3), "Z");
  EXPECT_EQ(s.sentAfterSetup(), "AT\rZ");
}

// Ctrl-PrtSc and Ctrl-PgUp work the same toggle, so one key switches the printout on and the other
// switches it off.
TEST(CommandKeys, PrintoutToggleOpensThePrinterAndCopiesTheTerminal) {
  Scenario s;
  s.writeDefaults({{setting::printInit, "\x1b@"}, {setting::printPort, "LPT2:"}});
  s.startTerminal();
  s.press(5, key::ctrlPrtSc);  // each toggle beeps for 4 ticks
  s.remote(20, "line one\r\npartial");
  s.press(30, key::ctrlPgUp);
  s.remote(40, " more\r");
  s.run();
  EXPECT_EQ(s.left(3), "===PRINTOUT ON===");
  EXPECT_EQ(s.left(4), "line one");
  EXPECT_EQ(s.left(5), "partial");
  EXPECT_EQ(s.left(6), "===PRINTOUT OFF===");
  EXPECT_EQ(s.left(7), " more");
  EXPECT_EQ(s.printers.opened, std::vector<std::string>{"LPT2:"});
  // The initialising string goes out first. Then text is passed on by finished lines: "line one"
  // goes with its carriage return but without the line feed, and "partial" has no line end yet, so
  // it is held back.
  EXPECT_EQ(s.printers.output, "\x1b@line one\r");
  EXPECT_EQ(s.printers.closes, 1);
  EXPECT_FALSE(s.program.printChannel.printer);
  // " more" and its carriage return came after the printout was off, so they neither joined the
  // waiting text nor finished it.
  EXPECT_EQ(s.program.term.printBuffer, "partial") << "the unfinished line waits";
  EXPECT_EQ(s.beeps(), 2);
}

// In these scenarios run() gives -1 when the keys run out with the program still going, and 0 when
// the program ended itself. A bare Enter counts as a refusal, and after a refusal the line must
// still be open.
TEST(CommandKeys, ExitAsksAndOnlyYEnds) {
  for (std::string_view reply : {"n", "\r", "x"}) {
    Scenario s;
    s.startTerminal();
    s.press(5, key::altX);
    s.type(6, reply);
    EXPECT_EQ(s.run(), -1) << reply;
    EXPECT_EQ(s.row(1), "===EXIT TO DOS===");
    EXPECT_EQ(s.row(2), "");
    EXPECT_EQ(s.row(3), "WARNING!  If you proceed you will terminate the program.");
    EXPECT_EQ(s.row(4), "Do you want to do this (y/n)?");
    EXPECT_EQ(s.row(5), "===Proceed ...");
    EXPECT_TRUE(s.line.isOpen());
  }
  for (std::string_view reply : {"y", "Y"}) {
    Scenario s;
    s.startTerminal();
    s.press(5, key::altX);
    s.type(6, reply);
    EXPECT_EQ(s.run(), 0) << reply;
    EXPECT_EQ(s.row(4), "Do you want to do this (y/n)?");
    EXPECT_EQ(s.row(5), "");
    EXPECT_EQ(s.row(6), "(returning to DOS)");
    EXPECT_FALSE(s.line.isOpen());
    // The answer is typed at tick 6, so a pause of 50 ticks cannot be over before tick 56.
    EXPECT_GE(s.clock.ticks(), 56) << "a pause of 50 ticks before the end";
  }
}

// F1 answers the first question; its second half belongs to that question and is gone
// when it ends, so the second question waits for its own key.
TEST(CommandKeys, HalfAnExtendedKeyNeverAnswersTheNextQuestion) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::altX);
  s.press(10, key::f1);
  s.press(15, key::altX);
  std::string waiting;
  // A look between the second Alt-X at 15 and the "y" at 40. A leftover half of F1 would already
  // have closed the question by now. The expected text has 3 line breaks up to the question and 21
  // after it, 24 in all for 25 rows, so row 25 is blank too.
  s.at(30, [&] { waiting = s.screenText(); });
  s.type(40, "y");
  EXPECT_EQ(s.run(), 0);
  // The second question cleared the screen and is still open.
  EXPECT_EQ(waiting,
            "===EXIT TO DOS===\n\nWARNING!  If you proceed you will terminate the program.\n"
            "Do you want to do this (y/n)?" +
                std::string(21, '\n'));
  // Neither a stray half of F1 nor the "y" may reach the line as typed text.
  EXPECT_EQ(s.sentAfterSetup(), "");
}

// The drive is the first character plus a colon, with its case kept; Enter alone keeps "A:". For
// "xyz" the field takes "xy" and refuses "z" with a beep, then drops the "y" and stores "x:".
TEST(CommandKeys, LoggedDriveTakesTheFirstCharacterAsTyped) {
  struct Case {
    std::string_view typed, drive, echoed;
    int beeps;  // the command's own, and one for each key past the second
  } cases[] = {{"b\r", "b:", "b", 1},
               {"\r", "A:", "", 1},
               {"C:\r", "C:", "C:", 1},
               {"xyz\r", "x:", "xy", 2}};
  for (const Case& c : cases) {
    Scenario s;
    s.startTerminal();
    s.press(5, key::altL);
    s.type(6, c.typed);
    s.run();
    EXPECT_EQ(s.program.settings.loggedDrive, c.drive) << c.typed;
    EXPECT_EQ(s.left(2), "");
    EXPECT_EQ(s.left(3), "===SPECIFY LOGGED DRIVE===");
    EXPECT_EQ(s.left(4), "Current default for file specs: A:");
    // The blank at the end is part of the check: for "xyz" it shows that the refused "z" was not
    // echoed.
    std::string echo = "New default: " + std::string(c.echoed) + " ";
    EXPECT_EQ(s.program.screen.rowText(5).substr(0, echo.size()), echo) << c.typed;
    EXPECT_EQ(s.beeps(), c.beeps) << c.typed;
    EXPECT_EQ(s.left(6), "===Proceed ...");
  }
}

// Enter alone keeps 70, while text that is no number gives 0. A fraction is rounded, 7.5 to 8, and
// "1234" ends as 123 because the entry takes three characters.
TEST(CommandKeys, WidthAlarmEntry) {
  struct Case {
    std::string_view typed;
    int width;
  } cases[] = {{"\r", 70}, {"0\r", 0}, {"x\r", 0}, {"45\r", 45}, {"7.5\r", 8}, {"1234\r", 123}};
  for (const Case& c : cases) {
    Scenario s;
    s.startTerminal();
    s.press(5, key::altW);
    s.type(6, c.typed);
    s.run();
    EXPECT_EQ(s.program.settings.marginWidth, c.width) << c.typed;
    EXPECT_EQ(s.left(2), "===SPECIFY WIDTH ALARM===");
    EXPECT_EQ(s.left(3), "Current setting for right margin: 70");
    // The text with its number is 36 characters long, so column 37 is the cell right behind the
    // 70.
    EXPECT_EQ(s.program.screen.cell(3, 37).ch, ' ');
    EXPECT_EQ(s.program.screen.rowText(4).substr(0, 13), "New setting: ");
    EXPECT_EQ(s.left(5), "===Proceed ...");
  }
}

// The end of a command redraws row 25 from what is in force: a transfer's status, the
// temporary Alt keys (the terminal then goes on at its receive step), or the help line.
TEST(CommandKeys, ClearScreenEndsThroughTheCommandEnd) {
  // The second case sets both a status and a key text, and the status wins. The help line is left
  // for when both are empty.
  struct Case {
    const char* what;
    std::string status, tempKey;
    std::string row25;
  } cases[] = {
      {"help line", "", "", " " + std::string(helpText)},
      {"a transfer's status", " Receiving A:X  (ALT-R to Terminate)", "abc",
       "\x10 Receiving A:X  (ALT-R to Terminate)"},
      {"temporary keys", "", "abc",
       "1       2abc    3       4       5       6       7       8       9       0"},
  };
  for (const Case& c : cases) {
    Scenario s;
    s.startTerminal();
    s.at(3, [&] {
      s.program.transfer.transferStatus = c.status;
      // Set behind the program's back, so it is the end of Alt-C that has to bring it onto row 25.
      s.program.commands.tempKeys.text[2] = c.tempKey;
    });
    s.press(5, key::altC);
    s.remote(8, "after");
    s.run();
    EXPECT_EQ(s.left(1), "after") << c.what;
    EXPECT_EQ(s.row(25), c.row25) << c.what;
    EXPECT_TRUE(s.program.screen.cursorVisible()) << c.what;
  }
}

TEST(CommandKeys, ClearScreenRedrawsRowTwentyFive) {
  Scenario s;
  s.writeDefaults({{setting::line25Help, "N"}});
  s.startTerminal();
  s.remote(5, "some text\r");
  // Something must stand on row 25 beforehand. With the help line switched off, the redraw has to
  // blank the row and not merely skip it.
  s.at(6, [&] { showStatusLine(s.program, "a status"); });
  s.press(7, key::altC);
  s.remote(8, "after");
  s.run();
  EXPECT_EQ(s.left(1), "after");
  for (int r = 2; r <= 25; ++r) EXPECT_EQ(s.row(r), "") << r;  // the title box too
  EXPECT_EQ(s.beeps(), 0);
}

TEST(CommandKeys, BreakHoldsTheLineForThreeTicks) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::ctrlEnd);
  s.run();
  const auto& breaks = s.line.breaks();
  // ASSERT, not EXPECT, because the entries are indexed next and a shorter list would be read past
  // its end.
  ASSERT_EQ(breaks.size(), 2u);
  EXPECT_TRUE(breaks[0].on);
  EXPECT_FALSE(breaks[1].on);
  EXPECT_DOUBLE_EQ(breaks[1].tick - breaks[0].tick, 3);
  EXPECT_EQ(s.beeps(), 0);
  EXPECT_EQ(s.left(2), "");
}

// With no number to redial the command still ends like the others, with its beep and the closing
// line.
TEST(CommandKeys, RedialWithNothingDialed) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::altQ);
  s.run();
  EXPECT_EQ(s.left(2), "(nothing to redial)");
  EXPECT_EQ(s.left(3), "===Proceed ...");
  EXPECT_EQ(s.beeps(), 1);
}

// The first press finds the cursor at the start of row 2 and prints there. "abc" leaves it in the
// middle of row 3, so the second press has to move to row 4 first.
TEST(CommandKeys, BuildCodeOnItsOwnLine) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::shiftTab);
  s.remote(6, "abc");
  s.press(7, key::shiftTab);
  s.run();
  EXPECT_EQ(s.left(2), "830424");
  EXPECT_EQ(s.left(3), "abc");
  EXPECT_EQ(s.left(4), "830424");
}

TEST(CommandKeys, AFloodOfCommandKeysLosesNoReceivedCharacter) {
  Scenario s;
  s.startTerminal();
  // The printer is the witness for lost text: the toggles write their own lines on the screen, but
  // what is printed must be the received lines alone.
  s.printoutOnAt(1);
  std::string data, expected;
  // The 400 lines make 20290 bytes with their line feeds, more than twice the receive queue, so
  // they get through whole only if the sender is held off in time. The expected text leaves out
  // the line feeds, which are not printed.
  for (int i = 0; i < 400; ++i) {
    std::string line = "line " + std::to_string(i) + " " + std::string(40, 'a' + i % 26) + "\r";
    data += line + "\n";
    expected += line;
  }
  s.remoteHonouringXoff(2, data);
  // Echo, messages and the build code, one after another faster than the line drains.
  for (int i = 0; i < 300; ++i)
    s.press(2 + i * 0.01, i % 3 == 0 ? key::altE : i % 3 == 1 ? key::altM : key::shiftTab);
  s.run();
  EXPECT_TRUE(s.program.term.printoutOn);  // an overflow would have switched it off
  EXPECT_EQ(s.printers.output, expected);
}

}  // namespace
}  // namespace telvaro::test

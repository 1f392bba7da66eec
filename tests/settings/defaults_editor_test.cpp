// Alt-F, the defaults editor, in the running program: the table on the screen, the
// values typed and what they become, the questions, the line switch, and telvaro.def.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "console/console.h"
#include "settings/settings.h"
#include "support/file_size_limit.h"
#include "support/scenario.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;

constexpr double editorReady = 12;  // the beep and the table are done by then

// The keys of one pass: what is typed into each field (Enter alone elsewhere).
std::string pass(const std::map<int, std::string>& typed) {
  std::string keys;
  for (int n = 1; n <= settingCount; ++n) {
    auto it = typed.find(n);
    if (it != typed.end()) keys += it->second;
    keys += "\r";
  }
  return keys;
}

// A table row: a left setting at columns 1 and 17, a right one at 32 and 48.
std::string tableRow(std::string_view leftLabel, std::string_view leftValue,
                     std::string_view rightLabel = {}, std::string_view rightValue = {}) {
  std::string row(80, ' ');
  row.replace(0, leftLabel.size(), leftLabel);
  row.replace(16, leftValue.size(), leftValue);
  row.replace(31, rightLabel.size(), rightLabel);
  row.replace(47, rightValue.size(), rightValue);
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

const std::string enterKey = "\x11\xc4\xd9";

TEST(DefaultsEditor, TableOfTheBuiltInDefaults) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::altF);
  s.run();
  const std::string expected[] = {
      "===SET NEW DEFAULTS===",
      "",
      " Present program defaults:",
      "",
      tableRow("Baud rate", "300", "Screendump File", "A:SCRNDUMP.QDX"),
      tableRow("Parity", "E", "Redial Delay", "20"),
      tableRow("Data bits", "7", "Connect Prompt", "CONNECTED"),
      tableRow("Stop bits", "1", "Line 25 help", "Y"),
      tableRow("Echo", "N", "Foreground", "7"),
      tableRow("Messages", "N", "Background", "0"),
      tableRow("Strip #1", "0", "High inten.", "15"),
      tableRow("Replace #1", "0", "Print port", "LPT1:"),
      tableRow("Strip #2", "0", "Print init.", "''"),
      tableRow("Replace #2", "0", "Print width", "80"),
      tableRow("Strip #3", "0", "Comm. port", "COM1:"),
      tableRow("Replace #3", "0", "Comm. init.", ",CS,DS"),
      tableRow("Pacing P=", "''", "Modem Cmnd.", "''"),
      tableRow("Logged Drive", "A:", "C/R subst.", "}"),
      tableRow("Margin Width", "70"),
      "",
      " Enter " + enterKey + " to leave unchanged - <space>" + enterKey +
          " for 'null' value - <ESC>" + enterKey + " to quit",
      "*** Enter new values",
  };
  for (int r = 1; r <= 22; ++r) EXPECT_EQ(s.row(r), expected[r - 1]) << "row " << r;
  const Screen& screen = s.program.screen;
  for (int c = 1; c <= 79; ++c) {
    EXPECT_EQ(screen.cell(3, c).attr, 0x70) << "row 3 column " << c;
    EXPECT_EQ(screen.cell(21, c).attr, 0x70) << "row 21 column " << c;
  }
  EXPECT_EQ(screen.cell(3, 80).attr, 0x07);
  EXPECT_EQ(screen.cell(5, 17).attr, 0x07);
  // The first field waits one column behind its value.
  EXPECT_EQ(screen.row(), 5);
  EXPECT_EQ(screen.column(), 21);
  EXPECT_TRUE(screen.cursorVisible());
  EXPECT_EQ(s.beeps(), 1);
}

// Enter in every field, "y", "n": the defaults are applied and put in force again
// (echo, messages, stripping, pacing and the line), and telvaro.def stays as it was.
TEST(DefaultsEditor, AcceptedWithoutSavingSwitchesTheLineAndLeavesTheFile) {
  Scenario s;
  s.startTerminal();
  fs::file_time_type written;
  s.at(3, [&] {
    written = fs::last_write_time(s.dir / "telvaro.def");
    WorkingSettings& w = s.program.settings;
    w.echoOn = w.messagesOn = true;
    w.pacingOption = "=P9";
    w.stripCount = 1;
  });
  s.press(5, key::altF);
  s.type(editorReady, pass({}) + "y");
  std::string asked;
  s.at(editorReady + 1, [&] { asked = s.row(22); });
  s.type(editorReady + 2, "n");
  s.run();
  EXPECT_EQ(asked, "*** Make these changes permanent (y/n)?");
  EXPECT_EQ(s.row(19), tableRow("Margin Width", "70"));
  EXPECT_EQ(s.row(20), "");
  EXPECT_EQ(s.row(21), "===Proceed ...");
  EXPECT_EQ(s.row(22), "");
  EXPECT_EQ(s.row(25), " " + std::string(helpText));
  EXPECT_EQ(s.sentAfterSetup(), "F 3\r\rF 3\r");
  EXPECT_EQ(s.line.opens(), 2);
  const WorkingSettings& w = s.program.settings;
  EXPECT_FALSE(w.echoOn);
  EXPECT_FALSE(w.messagesOn);
  EXPECT_EQ(w.pacingOption, "");
  EXPECT_EQ(w.stripCount, 0);
  EXPECT_EQ(s.dir.read("telvaro.def"), formatDefaultsFile(builtInDefaults()));
  EXPECT_EQ(fs::last_write_time(s.dir / "telvaro.def"), written) << "not written again";
}

// Typed values, what the table holds after acceptance, and the file once it is saved.
TEST(DefaultsEditor, TypedValuesAreNormalisedShownAndSaved) {
  struct Field {
    int n;
    std::string typed, stored, shown;
  } fields[] = {
      {setting::baudRate, "19200", "19200", "19200"},  // five characters fit
      {setting::echo, "y", "Y", "Y"},
      {setting::strip1, "300", "0", "0"},
      {setting::loggedDrive, "b", "b:", "b:"},
      {setting::connectPrompt, "o\"k\x1a", "OK", "OK"},  // a quote and 0x1A beep
      {setting::line25Help, "x", "X", "X"},
      {setting::printInit, "\x01", "\x01", "A"},
      {setting::printPort, " ", "", "''"},
      {setting::modemCommand, "}", "\r", "M"},
      {setting::marginWidth, "12345", "1234", "1234"},  // four characters at most
  };
  std::map<int, std::string> typed;
  for (const Field& f : fields) typed[f.n] = f.typed;
  Scenario s;
  s.writeDefaults({{setting::printInit, "old"}});
  s.startTerminal();
  s.press(5, key::altF);
  s.type(editorReady, pass(typed) + "yy");
  s.run();
  DefaultsTable saved;
  ASSERT_TRUE(parseDefaultsFile(s.dir.read("telvaro.def"), saved));
  for (const Field& f : fields) {
    SCOPED_TRACE(f.n);
    EXPECT_EQ(s.program.defaults.value[f.n], f.stored);
    EXPECT_EQ(saved.value[f.n], f.stored);
    const int row = f.n <= 15 ? 4 + f.n : f.n - 11, column = f.n <= 15 ? 17 : 48;
    EXPECT_EQ(s.program.screen.rowText(row).substr(column - 1, f.shown.size()), f.shown);
  }
  // Control characters are highlighted and move nothing.
  EXPECT_EQ(s.program.screen.cell(17, 48).attr, 0x0F);
  EXPECT_EQ(s.row(18), tableRow("Logged Drive", "b:", "C/R subst.", "}"));
  EXPECT_EQ(s.beeps(), 1 + 2 + 1) << "the editor's, the quote and 0x1A, a fifth digit";
  const WorkingSettings& w = s.program.settings;
  EXPECT_TRUE(w.echoOn);
  EXPECT_EQ(w.loggedDrive, "b:");
  EXPECT_EQ(w.modemCommand, "\r");
  EXPECT_EQ(w.marginWidth, 1234);
  EXPECT_EQ(w.openString, "COM1:19200,E,7,1,CS,DS");
  EXPECT_EQ(s.line.lastFormat(), (LineFormat{19200, 'E', 7, 1}));
}

// The line refuses 9 data bits: the message under the new pass, the file untouched even
// though the change was to be permanent, and the line that worked still open. A second
// pass with 7 is put in force and saved.
TEST(DefaultsEditor, RefusedParametersGiveANewPassAndReachTheFileOnlyOnceAccepted) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::altF);
  s.type(editorReady, pass({{setting::dataBits, "9"}, {setting::echo, "y"}}) + "yy");
  std::string message, fileMeanwhile;
  int column = 0;
  bool lineOpen = false;
  s.at(editorReady + 5, [&] {
    message = s.row(22);
    column = s.program.screen.column();
    fileMeanwhile = s.dir.read("telvaro.def");
    lineOpen = s.line.isOpen();
  });
  s.type(editorReady + 6, pass({{setting::dataBits, "7"}}) + "yy");
  s.run();
  EXPECT_EQ(message, "*** Enter new values" + std::string(10, ' ') +
                         "*** Invalid Communication Parameter.  TRY AGAIN.");
  EXPECT_EQ(column, 21) << "the new pass waits in the first field";
  EXPECT_EQ(fileMeanwhile, formatDefaultsFile(builtInDefaults()));
  EXPECT_TRUE(lineOpen);
  DefaultsTable saved;
  ASSERT_TRUE(parseDefaultsFile(s.dir.read("telvaro.def"), saved));
  EXPECT_EQ(saved.value[setting::dataBits], "7");
  EXPECT_EQ(saved.value[setting::echo], "Y") << "the first pass's other values stay";
  EXPECT_EQ(s.row(21), "===Proceed ...");
  // The old line heard of 9 data bits; the refusal reopened it at 7.
  EXPECT_EQ(s.sentAfterSetup(), "F 3\r\rF 3\rF 3\r\rF 3\r");
}

// "N" after a refused switch: the table as it was on entry, the settings in force then
// (Alt-E's echo included), and the line that worked.
TEST(DefaultsEditor, CancelAfterARefusalRestoresWhatWasInForce) {
  Scenario s;
  s.writeDefaults({{setting::pacing, "2"}});
  s.startTerminal();
  s.press(4, key::altE);  // Alt-E: echo on for this run
  s.press(10, key::altF);
  s.type(20, pass({{setting::dataBits, "9"}, {setting::foreground, "2"}}) + "yn");
  s.type(28, pass({}) + "n");
  s.run();
  EXPECT_EQ(s.row(21), "(default routine cancelled)");
  EXPECT_EQ(s.row(22), "===Proceed ...");
  EXPECT_EQ(s.row(7), tableRow("Data bits", "9", "Connect Prompt", "CONNECTED"))
      << "the screen still shows the table that was cancelled";
  DefaultsTable onEntry = builtInDefaults();
  onEntry.value[setting::pacing] = "2";
  EXPECT_EQ(s.program.defaults.value, onEntry.value);
  const WorkingSettings& w = s.program.settings;
  EXPECT_TRUE(w.echoOn);
  EXPECT_EQ(w.foreground, 7);
  EXPECT_EQ(w.current, (LineParameters{"300", "E", "7", "1"}));
  EXPECT_EQ(w.openString, "COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(w.pacingOption, "=P2");
  EXPECT_TRUE(s.line.isOpen());
  EXPECT_EQ(s.line.lastFormat(), (LineFormat{300, 'E', 7, 1}));
  EXPECT_EQ(s.dir.read("telvaro.def").find("\"9\""), std::string::npos);
}

TEST(DefaultsEditor, NoToTheFirstQuestionChangesNothing) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::altF);
  s.type(editorReady, pass({{setting::echo, "Y"}}) + "n");
  s.run();
  EXPECT_EQ(s.row(21), "(default routine cancelled)");
  EXPECT_EQ(s.row(22), "===Proceed ...");
  EXPECT_EQ(s.program.defaults.value[setting::echo], "N");
  EXPECT_FALSE(s.program.settings.echoOn);
  EXPECT_EQ(s.sentAfterSetup(), "");
  EXPECT_EQ(s.line.opens(), 1);
}

// Esc and Enter end the pass: the fields before keep what was typed, this and every
// later one what it had; the questions still come.
TEST(DefaultsEditor, EscEndsThePass) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::altF);
  s.type(editorReady, "1200\r\x1b\r");
  std::string asked, parity;
  s.at(editorReady + 1, [&] {
    asked = s.row(22);
    parity = s.row(6);
  });
  s.type(editorReady + 2, "yn");
  s.run();
  EXPECT_EQ(asked, "*** New values ok (y/n)?");
  EXPECT_EQ(parity, tableRow("Parity", "E", "Redial Delay", "20")) << "Esc and the blank erased";
  EXPECT_EQ(s.program.defaults.value[setting::baudRate], "1200");
  EXPECT_EQ(s.program.defaults.value[setting::parity], "E");
  EXPECT_EQ(s.program.settings.openString, "COM1:1200,E,7,1,CS,DS");
  EXPECT_EQ(s.row(21), "===Proceed ...");
}

// Values read from the file with control characters inside stay in their fields.
TEST(DefaultsEditor, ControlCharactersInAValueMoveNothing) {
  Scenario s;
  s.writeDefaults({{setting::modemCommand, "AT\rZ"}, {setting::printInit, "\x1b@"}});
  s.startTerminal();
  s.press(5, key::altF);
  s.run();
  EXPECT_EQ(s.row(17), tableRow("Pacing P=", "''", "Modem Cmnd.", "ATMZ"));
  EXPECT_EQ(s.row(13), tableRow("Strip #2", "0", "Print init.", "[@"));
  EXPECT_EQ(s.program.screen.cell(17, 50).attr, 0x0F);
  EXPECT_EQ(s.program.screen.cell(13, 48).attr, 0x0F);
  EXPECT_EQ(s.row(18), tableRow("Logged Drive", "A:", "C/R subst.", "}"));
}

// A full disk when the accepted values are saved: the trap's words below the table, that
// the values hold for this run only, and the editor's end; the file keeps the old values
// and the new ones are in force.
TEST(DefaultsEditor, FullDiskWhenSaving) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::altF);
  std::shared_ptr<FileSizeLimit> limit;
  s.at(editorReady, [&] { limit = std::make_shared<FileSizeLimit>(100); });
  s.type(editorReady, pass({{setting::echo, "y"}}) + "yy");
  s.at(editorReady + 10, [&] { limit.reset(); });
  s.run();
  EXPECT_EQ(s.row(19), tableRow("Margin Width", "70")) << s.screenText();
  EXPECT_EQ(s.row(20), "");
  EXPECT_EQ(s.row(21), "===DISK IS FULL===");
  EXPECT_EQ(s.row(22), "*** The new defaults are in force for this run only (not saved).");
  EXPECT_EQ(s.row(23), "===Proceed ...");
  EXPECT_EQ(s.row(25), " " + std::string(helpText));
  EXPECT_EQ(s.program.screen.row(), 24);
  EXPECT_EQ(s.program.screen.column(), 1);
  EXPECT_EQ(s.dir.read("telvaro.def"), formatDefaultsFile(builtInDefaults()));
  EXPECT_TRUE(s.program.settings.echoOn);
  EXPECT_TRUE(s.line.isOpen());
}

}  // namespace
}  // namespace telvaro::test

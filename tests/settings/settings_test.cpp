/*
 * Checks how the text values of a defaults table become working settings, and how the same step
 * rewrites some of the table's own values. Most tests start from the built-in table, overwrite
 * single entries, apply the table and then look at both sides. The two sides can differ on
 * purpose, because a value may be kept as typed in the table while the settings hold its converted
 * form. The number conversion is tested directly, and the reset of the line fields is tested on
 * settings that were applied and then changed.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "support/fakes.h"
#include "support/scenario.h"

namespace telvaro {
namespace {

// The references are bound to parts of the scenario's program, so s has to stay declared before
// them: members are initialised in the order of declaration.
struct Applied {
  // This assigns through the reference into the program's own table, which apply() reads. Nothing
  // is applied yet, so a test can still change entries.
  Applied() { table = builtInDefaults(); }
  test::Scenario s;
  DefaultsTable& table = s.program.defaults;
  WorkingSettings& settings = s.program.settings;
  test::FakePrinters& printers = s.printers;
  void apply() { applyDefaults(s.program); }
};

TEST(Settings, BuiltInTableApplies) {
  Applied a;
  a.apply();
  const WorkingSettings& s = a.settings;
  // The port, the four line values joined by commas, and the init text, which brings its own
  // leading comma: "COM1:" + "300,E,7,1" + ",CS,DS".
  EXPECT_EQ(s.openString, "COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(s.defaultOpenString, s.openString);
  EXPECT_EQ(s.current, (LineParameters{"300", "E", "7", "1"}));
  EXPECT_FALSE(s.echoOn);
  EXPECT_FALSE(s.messagesOn);
  EXPECT_EQ(s.stripCount, 0);
  // A replacement of 0 stands for no character at all, so the result is an empty string and not a
  // NUL character.
  EXPECT_EQ(s.replaceChars[1], "");
  EXPECT_EQ(s.pacingOption, "");
  EXPECT_EQ(s.loggedDrive, "A:");
  EXPECT_EQ(s.marginWidth, 70);
  EXPECT_EQ(s.screenDumpFile, "A:SCRNDUMP.QDX");
  EXPECT_EQ(s.redialDelay, 20);
  EXPECT_EQ(s.connectPrompt, "CONNECTED");
  EXPECT_TRUE(s.line25Help);
  EXPECT_EQ(s.foreground, 7);
  EXPECT_EQ(s.background, 0);
  EXPECT_EQ(s.highIntensity, 15);
  EXPECT_EQ(s.printPort, "LPT1:");
  EXPECT_EQ(a.printers.widths["LPT1:"], 80);
  // The registers lie at offsets 3 and 5 from the port's base address: 0x3F8 + 3 = 0x3FB and 0x3F8
  // + 5 = 0x3FD.
  EXPECT_EQ(s.lineControlPort, 0x3FB);
  EXPECT_EQ(s.lineStatusPort, 0x3FD);
  EXPECT_EQ(s.modemCommand, "");
  EXPECT_EQ(s.crSubstitute, "}");
  // The built-in values are already in normal form.
  for (int n = 1; n <= settingCount; ++n)
    EXPECT_EQ(a.table.value[n], builtInDefaults().value[n]) << n;
}

// Leading blanks and tabs are skipped and reading stops at the first character that cannot
// continue the number, so "7 7" is 7 and "1e3" is 1, with no exponent. Halves round away from
// zero: 12.5 gives 13 and -12.5 gives -13. Text without digits gives 0, and huge values stop at
// INT_MAX or its negative, not at INT_MIN.
TEST(Settings, DecimalValue) {
  const std::pair<const char*, int> cases[] = {
      {"", 0},
      {"abc", 0},
      {"  42x", 42},
      {"\t5", 5},
      {"12.5", 13},
      {"12.49", 12},
      {"-12.5", -13},
      {"+7", 7},
      {".5", 1},
      {"-", 0},
      {"1e3", 1},
      {"7 7", 7},
      {"99999999999999", INT_MAX},
      {"-99999999999999", -INT_MAX},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(decimalValue(text), expected) << text;
}

// The stored pairs, setting number and text, are laid over the built-in table; check then gets the
// table and the settings as they are after the application.
struct NormalisationCase {
  const char* name;
  std::vector<std::pair<int, std::string>> stored;
  std::function<void(const DefaultsTable&, const WorkingSettings&)> check;
};

TEST(Settings, NormalisationCases) {
  using T = const DefaultsTable&;
  using S = const WorkingSettings&;
  // Built by count because a "\0" literal would convert to an empty string, and the comparison
  // must tell a NUL character from no character.
  const std::string nul(1, '\0');
  const NormalisationCase cases[] = {
      {"echo y is on",
       {{setting::echo, "y"}},
       [](T t, S s) {
         EXPECT_EQ(t.value[setting::echo], "Y");
         EXPECT_TRUE(s.echoOn);
       }},
      {"echo x is off",
       {{setting::echo, "x"}},
       [](T t, S s) {
         // Another letter than Y turns echo off and is replaced by "N" in the table.
         EXPECT_EQ(t.value[setting::echo], "N");
         EXPECT_FALSE(s.echoOn);
       }},
      {"messages y is on",
       {{setting::messages, "y"}},
       [](T t, S s) {
         EXPECT_EQ(t.value[setting::messages], "Y");
         EXPECT_TRUE(s.messagesOn);
       }},
      {"help x is shown",
       {{setting::line25Help, "x"}},
       [](T t, S s) {
         // Unlike echo, a letter that is neither Y nor N stays, upper-cased, and counts as on.
         EXPECT_EQ(t.value[setting::line25Help], "X");
         EXPECT_TRUE(s.line25Help);
       }},
      {"help n is hidden",
       {{setting::line25Help, "n"}},
       [](T t, S s) {
         EXPECT_EQ(t.value[setting::line25Help], "N");
         EXPECT_FALSE(s.line25Help);
       }},
      {"strip 300 out of range",
       {{setting::strip1, "300"}},
       [](T t, S s) {
         EXPECT_EQ(t.value[setting::strip1], "0");
         EXPECT_EQ(s.stripCount, 0);
       }},
      {"strip -1 out of range",
       {{setting::strip1, "-1"}},
       [](T t, S s) {
         EXPECT_EQ(t.value[setting::strip1], "0");
         EXPECT_EQ(s.stripCount, 0);
       }},
      {"strip rounding past 255",
       {{setting::strip1, "255.5"}},
       [](T t, S s) {
         // Rounding comes before the range check: 255.5 becomes 256, which is past 255, so the
         // entry is reset to "0".
         EXPECT_EQ(t.value[setting::strip1], "0");
         EXPECT_EQ(s.stripCount, 0);
       }},
      {"strip 12.6 rounds, text kept",
       {{setting::strip1, "12.6"}},
       [](T t, S s) {
         // 12.6 rounds to 13, a carriage return. Being in range, the table's text is not
         // rewritten.
         EXPECT_EQ(t.value[setting::strip1], "12.6");
         EXPECT_EQ(s.stripChars[1], "\r");
       }},
      {"strip CR deleted",
       {{setting::strip1, "13"}, {setting::replace1, "0"}},
       [](T, S s) {
         EXPECT_EQ(s.stripCount, 1);
         EXPECT_EQ(s.stripChars[1], "\r");
         EXPECT_EQ(s.replaceChars[1], "");
       }},
      {"strip CR to LF",
       {{setting::strip1, "13"}, {setting::replace1, "10"}},
       [](T, S s) { EXPECT_EQ(s.replaceChars[1], "\n"); }},
      {"replace 999 out of range",
       {{setting::replace1 + 2, "999"}},
       [](T t, S s) {
         // Strip and replace entries alternate in the table, so the second of either kind is two
         // after the first.
         EXPECT_EQ(t.value[setting::replace1 + 2], "0");
         EXPECT_EQ(s.replaceChars[2], "");
       }},
      {"strip 2 with strip 1 unused",
       {{setting::strip1, "0"}, {setting::strip1 + 2, "13"}},
       [nul](T, S s) {
         // Entries are counted only when used, but they keep their slots: the carriage return
         // stays in slot 2, and the unused slot 1 holds a NUL character.
         EXPECT_EQ(s.stripCount, 1);
         EXPECT_EQ(s.stripChars[1], nul);
         EXPECT_EQ(s.stripChars[2], "\r");
       }},
      {"all three strips",
       {{7, "1"}, {9, "2"}, {11, "3"}},
       [](T, S s) {
         EXPECT_EQ(s.stripCount, 3);
         EXPECT_EQ(s.stripChars[3], "\x03");
       }},
      {"pacing 5", {{setting::pacing, "5"}}, [](T, S s) { EXPECT_EQ(s.pacingOption, "=P5"); }},
      {"drive b keeps case",
       {{setting::loggedDrive, "b"}},
       [](T t, S s) {
         // The first character is kept in its own case and a colon is added; whatever followed is
         // dropped, and an empty value leaves the colon alone.
         EXPECT_EQ(t.value[setting::loggedDrive], "b:");
         EXPECT_EQ(s.loggedDrive, "b:");
       }},
      {"drive Cxyz",
       {{setting::loggedDrive, "Cxyz"}},
       [](T t, S s) {
         EXPECT_EQ(t.value[setting::loggedDrive], "C:");
         EXPECT_EQ(s.loggedDrive, "C:");
       }},
      {"drive empty",
       {{setting::loggedDrive, ""}},
       [](T t, S s) {
         EXPECT_EQ(t.value[setting::loggedDrive], ":");
         EXPECT_EQ(s.loggedDrive, ":");
       }},
      {"lower-case port is not the first",
       {{setting::commPort, "com1:"}},
       [](T, S s) {
         // The port name is compared with its case, so "com1:" gets the second port's registers,
         // while the open string still carries the text as typed.
         EXPECT_EQ(s.lineControlPort, 0x2FB);
         EXPECT_EQ(s.lineStatusPort, 0x2FD);
         EXPECT_EQ(s.openString, "com1:300,E,7,1,CS,DS");
       }},
      {"second port",
       {{setting::commPort, "COM2:"}},
       [](T, S s) {
         EXPECT_EQ(s.lineControlPort, 0x2FB);
         EXPECT_EQ(s.lineStatusPort, 0x2FD);
       }},
      {"open string from parts",
       {{setting::baudRate, "1200"},
        {setting::parity, "N"},
        {setting::dataBits, "8"},
        {setting::commInit, ",RS"}},
       [](T, S s) { EXPECT_EQ(s.openString, "COM1:1200,N,8,1,RS"); }},
      {"cr substitute first character",
       {{setting::crSubstitute, "}}"}},
       [](T t, S s) {
         // Only the setting is cut to one character; the table keeps both.
         EXPECT_EQ(s.crSubstitute, "}");
         EXPECT_EQ(t.value[setting::crSubstitute], "}}");
       }},
      {"cr substitute empty",
       {{setting::crSubstitute, ""}},
       [](T, S s) { EXPECT_EQ(s.crSubstitute, ""); }},
      {"margin saturates high",
       {{setting::marginWidth, "99999"}},
       [](T, S s) { EXPECT_EQ(s.marginWidth, 32767); }},
      {"redial saturates low",
       {{setting::redialDelay, "-99999"}},
       [](T, S s) { EXPECT_EQ(s.redialDelay, -32768); }},
      {"non-number colour is 0",
       {{setting::foreground, "red"}},
       [](T, S s) { EXPECT_EQ(s.foreground, 0); }},
  };
  // Each case gets a fresh program, so values normalised by one case cannot reach the next.
  for (const NormalisationCase& c : cases) {
    SCOPED_TRACE(c.name);
    Applied a;
    for (const auto& [n, value] : c.stored) a.table.value[n] = value;
    a.apply();
    c.check(a.table, a.settings);
  }
}

// The setting takes the prompt before the table's copy is upper-cased. The first application
// therefore leaves "connect" in force, and only the second one reads "CONNECT" from the table.
TEST(Settings, ConnectPromptUpperCasedFromNextApplication) {
  Applied a;
  a.table.value[setting::connectPrompt] = "connect";
  a.apply();
  EXPECT_EQ(a.table.value[setting::connectPrompt], "CONNECT");
  EXPECT_EQ(a.settings.connectPrompt, "connect");
  a.apply();
  EXPECT_EQ(a.settings.connectPrompt, "CONNECT");
}

// Only the ASCII letter changes; the byte 0x84 must come through as it is.
TEST(Settings, UpperCaseLeavesCodePage437LettersAlone) {
  Applied a;
  a.table.value[setting::line25Help] = "\x84x";  // a-umlaut in code page 437
  a.apply();
  EXPECT_EQ(a.table.value[setting::line25Help], "\x84X");
}

// A printer that refuses the width: the width is left unset and the application goes on.
TEST(Settings, RefusedPrinterWidthIsIgnored) {
  Applied a;
  // Differs from the built-in "}", so that finding it in the settings shows this application
  // carried it over despite the refused width.
  a.table.value[setting::crSubstitute] = "~";
  a.printers.failWidthWith = code::illegalFunctionCall;
  EXPECT_NO_THROW(a.apply());
  EXPECT_EQ(a.settings.openString, "COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(a.settings.crSubstitute, "~");
  EXPECT_TRUE(a.printers.widths.empty());
  EXPECT_FALSE(a.s.program.errors.inTrap);
}

// The reset is handed the settings and no table, so the table must have been applied before. Echo,
// strip and pacing differ from the built-in values here, which tells a return to the applied
// defaults from a return to the built-in ones.
TEST(Settings, ResetLineToDefaultsRestoresOnlyTheLineFields) {
  Applied a;
  a.table.value[setting::echo] = "Y";
  a.table.value[setting::strip1] = "13";
  a.table.value[setting::pacing] = "2";
  a.apply();
  WorkingSettings& s = a.settings;
  // From here each field is moved off its applied value, the strip and replace characters too,
  // since restoring the count alone would leave "x" being stripped.
  s.current = {"9600", "N", "8", "2"};
  s.openString = "COM1:9600,N,8,2";
  s.echoOn = false;
  s.messagesOn = true;
  s.stripCount = 0;
  s.stripChars[1] = "x";
  s.replaceChars[1] = "y";
  s.pacingOption = "";
  s.marginWidth = 40;
  s.loggedDrive = "B:";
  resetLineToDefaults(s);
  EXPECT_EQ(s.current, (LineParameters{"300", "E", "7", "1"}));
  EXPECT_EQ(s.openString, "COM1:300,E,7,1,CS,DS");
  EXPECT_TRUE(s.echoOn);
  EXPECT_FALSE(s.messagesOn);
  EXPECT_EQ(s.stripCount, 1);
  EXPECT_EQ(s.stripChars[1], "\r");
  EXPECT_EQ(s.replaceChars[1], "");
  EXPECT_EQ(s.pacingOption, "=P2");
  // Alt-W and Alt-L changes are not line parameters.
  EXPECT_EQ(s.marginWidth, 40);
  EXPECT_EQ(s.loggedDrive, "B:");
}

}  // namespace
}  // namespace telvaro

/*
 * Checks the text format of the defaults file in both directions, without a running program or a
 * disk. formatDefaultsFile must turn the built-in table into one exact string, and
 * parseDefaultsFile must turn text back into a table, or refuse it and leave the caller's table
 * alone. The exact string is also raw material for later tests, which extend it, cut it short or
 * damage it in one place, so a change to it reaches them too.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "settings/settings.h"

namespace telvaro {
namespace {

// The marker, 29 label and value pairs, the marker again and 0x1A, with CR LF after each line. The
// quoted marker takes 12 characters, which the substr(12) calls further down rely on.
const std::string builtInFile =
    "\"INITIALIII\"\r\n"
    "\"Baud rate\",\"300\"\r\n"
    "\"Parity\",\"E\"\r\n"
    "\"Data bits\",\"7\"\r\n"
    "\"Stop bits\",\"1\"\r\n"
    "\"Echo\",\"N\"\r\n"
    "\"Messages\",\"N\"\r\n"
    "\"Strip #1\",\"0\"\r\n"
    "\"Replace #1\",\"0\"\r\n"
    "\"Strip #2\",\"0\"\r\n"
    "\"Replace #2\",\"0\"\r\n"
    "\"Strip #3\",\"0\"\r\n"
    "\"Replace #3\",\"0\"\r\n"
    "\"Pacing P=\",\"\"\r\n"
    "\"Logged Drive\",\"A:\"\r\n"
    "\"Margin Width\",\"70\"\r\n"
    "\"Screendump File\",\"A:SCRNDUMP.QDX\"\r\n"
    "\"Redial Delay\",\"20\"\r\n"
    "\"Connect Prompt\",\"CONNECTED\"\r\n"
    "\"Line 25 help\",\"Y\"\r\n"
    "\"Foreground\",\"7\"\r\n"
    "\"Background\",\"0\"\r\n"
    "\"High inten.\",\"15\"\r\n"
    "\"Print port\",\"LPT1:\"\r\n"
    "\"Print init.\",\"\"\r\n"
    "\"Print width\",\"80\"\r\n"
    "\"Comm. port\",\"COM1:\"\r\n"
    "\"Comm. init.\",\",CS,DS\"\r\n"
    "\"Modem Cmnd.\",\"\"\r\n"
    "\"C/R subst.\",\"}\"\r\n"
    "\"INITIALIII\"\r\n"
    "\x1a";

bool sameTable(const DefaultsTable& a, const DefaultsTable& b) {
  return a.label == b.label && a.value == b.value;
}

TEST(DefaultsFile, BuiltInTableIsWrittenByteForByte) {
  EXPECT_EQ(formatDefaultsFile(builtInDefaults()), builtInFile);
}

TEST(DefaultsFile, RoundTripKeepsAwkwardTexts) {
  DefaultsTable table = builtInDefaults();
  table.value[setting::modemCommand] = "AT&F,X4";  // comma inside quotes
  // The literal is split after \x1b because a hex escape takes in every hex digit that follows,
  // and E is one.
  table.value[setting::printInit] =
      "\x1b"
      "E\r\nline two";                                // line end inside quotes
  table.value[setting::connectPrompt] = "  LEADING";  // blanks inside quotes stay
  // An empty value and an empty label must come back as empty items instead of shifting the items
  // behind them.
  table.value[setting::pacing] = "";
  table.label[3] = "";
  DefaultsTable read;
  ASSERT_TRUE(parseDefaultsFile(formatDefaultsFile(table), read));
  EXPECT_TRUE(sameTable(read, table));
}

// The format cannot hold them: quotes would split the item, 0x1A would end the data.
TEST(DefaultsFile, QuotesAndEndMarksAreDroppedWhenSaved) {
  DefaultsTable table = builtInDefaults();
  table.value[setting::modemCommand] = "say \"hi\"\x1a!";
  DefaultsTable read;
  ASSERT_TRUE(parseDefaultsFile(formatDefaultsFile(table), read));
  EXPECT_EQ(read.value[setting::modemCommand], "say hi!");
  // The next setting still has its own value, so the dropped characters have not shifted the items
  // that follow.
  EXPECT_EQ(read.value[setting::modemCommand + 1], "}");
}

TEST(DefaultsFile, ItemsReadAsCommaSeparatedText) {
  // Unquoted items, LF-only and bare CR line ends, blanks before items, and text between a
  // closing quote and its separator (dropped).
  std::string file = "  INITIALIII\n";
  // Odd settings are quoted and end in a bare CR, even ones are plain and end in LF: n = 1 gives
  // "L1" junk, "V1" and n = 2 gives L2,V2.
  for (int n = 1; n <= settingCount; ++n)
    file += n % 2 ? "  \"L" + std::to_string(n) + "\" junk, \"V" + std::to_string(n) + "\"\r"
                  : "L" + std::to_string(n) + ",V" + std::to_string(n) + "\n";
  file += "\"INITIALIII\"";  // the physical end without line end or 0x1A
  DefaultsTable read;
  ASSERT_TRUE(parseDefaultsFile(file, read));
  for (int n = 1; n <= settingCount; ++n) {
    EXPECT_EQ(read.label[n], "L" + std::to_string(n));
    EXPECT_EQ(read.value[n], "V" + std::to_string(n));
  }
}

TEST(DefaultsFile, AnythingAfterTheClosingMarkerIsIgnored) {
  DefaultsTable read;
  EXPECT_TRUE(
      parseDefaultsFile(builtInFile + "trailing \"garbage" + std::string(3 << 20, 'x'), read));
  EXPECT_TRUE(sameTable(read, builtInDefaults()));
}

// Both markers are right and the pairs are well formed, so the count is the only thing wrong with
// the file.
std::string withSettings(int count) {
  std::string file = "\"INITIALIII\"\r\n";
  for (int n = 1; n <= count; ++n) file += "\"L\",\"V\"\r\n";
  return file + "\"INITIALIII\"\r\n\x1a";
}

TEST(DefaultsFile, DamagedFilesAreRefused) {
  // The fixed seed gives the same garbage in each run, so a failure can be repeated.
  std::mt19937 random(42);
  std::string garbage(4096, '\0');
  for (char& c : garbage) c = static_cast<char>(random());
  std::string middleEnd = builtInFile;
  // The mark lands just behind the opening quote of setting 9's label, so 0x1A has to end the data
  // even inside quotes.
  middleEnd.insert(middleEnd.find("Strip #2"), "\x1a");
  const std::string lastLine = "\"INITIALIII\"\r\n\x1a";
  const std::string withoutClosing = builtInFile.substr(0, builtInFile.size() - lastLine.size());

  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"binary garbage", garbage},
      {"several MB without a quote", std::string(5 << 20, 'A')},
      {"several MB inside one quote", "\"INITIALIII\"\r\n\"" + std::string(5 << 20, 'A')},
      {"missing closing quote", withoutClosing + "\"INITIALIII\x1a"},
      {"0x1A in the middle", middleEnd},
      {"28 settings", withSettings(28)},
      {"30 settings", withSettings(30)},
      {"another marker", "\"INITIALII2\"" + builtInFile.substr(12)},
      {"marker differs in case", "\"initialiii\"" + builtInFile.substr(12)},
      {"truncated after setting 29", withoutClosing},
      {"closing marker replaced", withoutClosing + "\"INITIALIII \"\r\n\x1a"},
  };
  for (const auto& [name, contents] : cases) {
    DefaultsTable table = builtInDefaults();
    // Differs from the built-in "300", so that a parser storing values before it has seen the
    // whole file would be caught.
    table.value[1] = "untouched";
    EXPECT_FALSE(parseDefaultsFile(contents, table)) << name;
    EXPECT_EQ(table.value[1], "untouched") << name;  // nothing read is kept
  }
}

// Cutting the file anywhere before the closing marker's last quote leaves it incomplete.
TEST(DefaultsFile, EveryTruncationBeforeTheClosingQuoteIsRefused) {
  // Length of the shortest acceptable file. Only CR, LF and 0x1A follow the last quote, so the
  // last four cuts, the whole file included, must parse.
  const std::size_t complete = builtInFile.rfind('"') + 1;
  for (std::size_t cut = 0; cut <= builtInFile.size(); ++cut) {
    DefaultsTable table;
    EXPECT_EQ(parseDefaultsFile(std::string_view(builtInFile).substr(0, cut), table),
              cut >= complete)
        << cut;
  }
}

}  // namespace
}  // namespace telvaro

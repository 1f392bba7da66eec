// Alt-K and Alt-J, the function-key directory, in the running program: the box and its
// pages, revising a key, and telvaro.key written record by record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "console/console.h"
#include "fkeys/fkeys.h"
#include "settings/settings.h"
#include "support/file_size_limit.h"
#include "support/read_only_directory.h"
#include "support/scenario.h"

namespace telvaro::test {
namespace {

constexpr double ready = 12;  // the directory is drawn by then

// Columns 39 to 80 of a row: the box and the two columns the key lines blank.
std::string right(const Scenario& s, int r) {
  return s.program.screen.rowText(r).substr(38);
}

std::string keyFileWith(std::initializer_list<std::pair<int, std::string>> keys) {
  FunctionKeyTable table;
  for (const auto& [index, text] : keys) table.text[index] = text;
  return keyFileOf(table);
}

std::string record(const Scenario& s, int n) {
  return s.dir.read("telvaro.key").substr(static_cast<std::size_t>(n - 1) * 128, 128);
}

std::string keyLine(int n, std::string_view shown) {
  std::string line = std::string("\xb3") + (n < 10 ? " " : "") + std::to_string(n) + " = ";
  line += shown;
  line.resize(39, ' ');
  return line + "\xb3  ";
}

const std::string doubleEdge(38, '\xcd');

TEST(KeyDirectory, PageOfTenKeys) {
  Scenario s;
  s.dir.write("telvaro.key",
              keyFileWith({{1, "ATZ\r"}, {2, "\x1b[0m"}, {10, std::string(126, 'w')}}));
  s.startTerminal();
  s.remote(2, std::string(80, 'z'));
  s.press(5, key::altK);
  s.run();
  const std::string expected[] = {
      "\xd5" + doubleEdge + "\xb8  ",
      "\xb3     ===FUNCTION KEY DIRECTORY===     \xb3  ",
      "\xb3" + std::string(15, ' ') + "Func F1-10" + std::string(13, ' ') + "\xb3  ",
      "\xb3"
      "F-   Input String" +
          std::string(21, ' ') + "\xb3  ",
      keyLine(1, "ATZ}"),
      keyLine(2, "[[0m"),
      keyLine(3, ""),
      keyLine(4, ""),
      keyLine(5, ""),
      keyLine(6, ""),
      keyLine(7, ""),
      keyLine(8, ""),
      keyLine(9, ""),
      keyLine(10, std::string(33, 'w')),
      "\xc6" + doubleEdge + "\xb5  ",
      "\xb3Press:  R to revise Func-F assignments\xb3  ",
      "\xb3    F / B to page through directory   \xb3  ",
      "\xb3        X to exit to terminal         \xb3  ",
      "\xd4" + doubleEdge + "\xbe  ",
  };
  for (int r = 1; r <= 19; ++r) {
    std::string want = expected[r - 1];
    // The box leaves columns 79 and 80 of the terminal's text outside the key lines.
    if (r == 2) want.replace(40, 2, "zz");
    EXPECT_EQ(right(s, r), want) << "row " << r;
  }
  EXPECT_EQ(s.left(2), std::string(38, 'z')) << "the terminal's text beside the box stays";
  const Screen& screen = s.program.screen;
  EXPECT_EQ(screen.cell(3, 55).attr, 0x0F) << "the page label in highlight";
  EXPECT_EQ(screen.cell(3, 58).attr, 0x0F);
  EXPECT_EQ(screen.cell(3, 59).attr, 0x07);
  EXPECT_EQ(screen.cell(4, 40).attr, 0x70) << "the heading in reverse";
  EXPECT_EQ(screen.cell(4, 77).attr, 0x70);
  EXPECT_EQ(screen.cell(4, 78).attr, 0x07);
  EXPECT_EQ(screen.cell(6, 45).attr, 0x0F) << "Esc as a highlighted [";
  EXPECT_EQ(screen.cell(6, 46).attr, 0x07);
  EXPECT_EQ(screen.row(), 16);
  EXPECT_EQ(screen.column(), 46);
  EXPECT_TRUE(screen.cursorVisible());
  EXPECT_EQ(s.beeps(), 1);
}

// B from page 1 wraps to page 4, F from page 4 to page 1; the directory opens again on
// the page last shown; other keys beep.
TEST(KeyDirectory, PagesWrapAndAreKept) {
  Scenario s;
  s.dir.write("telvaro.key", keyFileWith({{31, "ctrl one"}, {11, "alt one"}}));
  s.startTerminal();
  s.press(5, key::altJ);
  std::string pages;
  auto page = [&](double tick) {
    s.at(tick, [&] { pages += right(s, 3).substr(16, 4) + "|" + right(s, 5).substr(6, 8) + "|"; });
  };
  s.type(ready, "b");
  page(ready + 1);
  s.type(ready + 2, "F");
  page(ready + 3);
  s.type(ready + 4, "f");
  page(ready + 5);
  s.type(ready + 6, "q");
  s.type(ready + 12, "x");
  s.press(ready + 14, key::altK);
  page(ready + 20);
  s.run();
  EXPECT_EQ(pages,
            "Ctrl|ctrl one|Func|        | Alt|alt one |"
            " Alt|alt one |");
  EXPECT_EQ(s.beeps(), 1 + 1 + 1) << "the two openings and q";
}

// Revise mode: a function key picks the key to revise (F1 to F10 on the page shown),
// the editing screen asks for its text, and its record is written.
TEST(KeyDirectory, RevisingAKeyFromItsPageOrByItself) {
  struct Case {
    const char* what;
    std::string pages;  // F presses before R
    int code;
    int index;
    std::string label;
  } cases[] = {
      {"F3 on page 2", "f", key::f3, 13, " Alt-F 3"},
      {"Alt-F3 on page 1", "", key::altF3, 13, " Alt-F 3"},
      {"F1 on page 1", "", key::f1, 1, "Func-F 1"},
      {"Shift-F2", "", key::shiftF2, 22, "Shft-F 2"},
      {"Ctrl-F10 on page 3", "ff", key::ctrlF10, 40, "Ctrl-F 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    s.dir.write("telvaro.key", keyFileWith({{c.index, "old"}, {5, "five"}}));
    s.startTerminal();
    s.press(5, key::altK);
    s.type(ready, c.pages + "r");
    s.press(ready + 1, c.code);
    std::string editing;
    s.at(ready + 2, [&] {
      for (int r = 15; r <= 24; ++r) editing += s.row(r) + "\n";
    });
    s.type(ready + 3, "AT}Z\r");
    s.type(ready + 5, "x");
    s.run();
    EXPECT_EQ(editing, std::string(80, '\xcd') + "\nNew input string for " + c.label +
                           ":\n\x10\n\n\n" + std::string(80, '\xc4') +
                           "\nUse } as substitute for carriage returns\n"
                           "       \x11\xc4\xd9 to leave key unchanged\n"
                           "<space>\x11\xc4\xd9 to clear key\n\n");
    EXPECT_EQ(s.program.keys.text[c.index], "AT\rZ");
    EXPECT_EQ(record(s, c.index + 1), encodeKeyRecord("AT\rZ"));
    EXPECT_EQ(s.dir.read("telvaro.key"), keyFileWith({{c.index, "AT\rZ"}, {5, "five"}}))
        << "the rest of the file unchanged";
    EXPECT_EQ(s.beeps(), 1);
  }
}

TEST(KeyDirectory, EnterKeepsABlankClearsLongTextsAreShownCut) {
  struct Case {
    std::string typed, text, shown;
  } cases[] = {
      {"", "old text ", "old text"},
      {" ", "", ""},
      {std::string(126, 'k'), std::string(126, 'k'), std::string(33, 'k')},
      {std::string(130, 'k'), std::string(126, 'k'), std::string(33, 'k')},
      {"\x1b", "\x1b", "["},
      {"  two", "  two", "  two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Scenario s;
    s.dir.write("telvaro.key", keyFileWith({{2, "old text "}}));
    s.startTerminal();
    s.press(5, key::altK);
    s.type(ready, "R");
    s.press(ready + 1, key::f2);  // F2
    s.type(ready + 2, c.typed + "\r");
    std::string page;
    s.at(ready + 25, [&] { page = right(s, 6); });  // four keys too many beep 16 ticks
    s.type(ready + 26, "X");
    s.run();
    EXPECT_EQ(s.program.keys.text[2], c.text);
    EXPECT_EQ(record(s, 3), encodeKeyRecord(c.text));
    EXPECT_EQ(page, keyLine(2, c.shown));
    // The editing screen is blanked again; the box is drawn over it.
    for (int r = 15; r <= 19; ++r) EXPECT_EQ(s.left(r), "") << "row " << r;
    for (int r = 20; r <= 24; ++r) EXPECT_EQ(s.row(r), "") << "row " << r;
  }
}

// A foreign file met in revise mode is rebuilt from the forty keys in memory, so one
// revision keeps the other keys, in the file and at the next start.
TEST(KeyDirectory, ForeignFileIsRebuiltFromTheKeysInMemory) {
  Scenario s;
  s.dir.write("telvaro.key", keyFileWith({{1, "one"}, {22, "two"}, {40, "forty"}}));
  s.startTerminal();
  s.at(3, [&] { s.dir.write("telvaro.key", "NOT A KEY FILE"); });
  s.press(5, key::altK);
  s.type(ready, "R");
  s.press(ready + 1, key::f3);
  s.type(ready + 2, "three\r");
  s.type(ready + 5, "X");
  s.press(ready + 10, key::altX);  // Alt-X
  s.type(ready + 15, "y");
  ASSERT_EQ(s.run(), 0);
  EXPECT_EQ(s.dir.read("telvaro.key"),
            keyFileWith({{1, "one"}, {22, "two"}, {40, "forty"}, {3, "three"}}));
  // The next start reads them all.
  s.startTerminal();
  s.run();
  EXPECT_EQ(s.program.keys.text[1], "one");
  EXPECT_EQ(s.program.keys.text[3], "three");
  EXPECT_EQ(s.program.keys.text[22], "two");
  EXPECT_EQ(s.program.keys.text[40], "forty");
}

// A short file with its marker, and no regular file at all, count as damaged too.
TEST(KeyDirectory, ShortFileOrNoFileIsRebuiltToo) {
  for (bool fifo : {false, true}) {
    Scenario s;
    s.startTerminal();
    s.at(3, [&] {
      s.program.keys.text[7] = "seven";
      std::filesystem::remove(s.dir / "telvaro.key");
      if (fifo)
        ASSERT_EQ(::mkfifo((s.dir / "telvaro.key").c_str(), 0600), 0);
      else
        s.dir.write("telvaro.key", headerKeyRecord());
    });
    s.press(5, key::altK);
    s.type(ready, "R");
    s.press(ready + 1, key::f1);
    s.type(ready + 2, "new\r");
    s.type(ready + 5, "X");
    s.run();
    EXPECT_EQ(s.dir.read("telvaro.key"), keyFileWith({{7, "seven"}, {1, "new"}})) << fifo;
  }
}

// Revise mode takes function keys and X; anything else beeps.
TEST(KeyDirectory, ReviseModeTakesFunctionKeysOnly) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::altK);
  s.type(ready, "R");
  s.type(ready + 1, "a");
  s.press(ready + 6, key::up);  // Up
  std::string prompt;
  int row = 0, column = 0;
  s.at(ready + 12, [&] {
    prompt = right(s, 16) + "|" + right(s, 18);
    row = s.program.screen.row();
    column = s.program.screen.column();
  });
  s.type(ready + 13, "x");
  s.run();
  EXPECT_EQ(prompt,
            "\xb3Press Func. key to revise:            \xb3  |"
            "\xb3   or X to exit to terminal           \xb3  ");
  EXPECT_EQ(row, 16);
  EXPECT_EQ(column, 66);
  EXPECT_EQ(s.beeps(), 3);
}

// A paste at the page: the refused keys that came together beep a few times within a
// second, and the keys after them are read in order (X leaves, the rest goes to the line).
// A refused key on its own afterwards beeps again.
TEST(KeyDirectory, APasteOfRefusedKeysHoldsThePageUnderASecond) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::altK);
  for (int i = 0; i < 100; ++i) s.key(ready, "a");
  for (KeyValue k : {"x", "h", "i"}) s.key(ready, k);
  std::string foot;
  int beepsBefore = 0, beepsOfPaste = 0, beepsOfOneKey = 0;
  s.at(ready - 0.5, [&] { beepsBefore = s.beeps(); });
  s.at(ready + ticksPerSecond, [&] {
    foot = right(s, 16);
    beepsOfPaste = s.beeps() - beepsBefore;
  });
  s.press(ready + 30, key::altK);
  s.at(ready + 30 + ready - 0.5, [&] { beepsBefore = s.beeps(); });
  s.type(ready + 40 + ready, "a");
  s.at(ready + 50 + ready, [&] { beepsOfOneKey = s.beeps() - beepsBefore; });
  s.type(ready + 50 + ready, "x");
  s.run();
  EXPECT_EQ(foot, "\xb3===Proceed ...                        \xb3  ");
  EXPECT_GE(beepsOfPaste, 1);
  EXPECT_LE(beepsOfPaste, 4);
  EXPECT_EQ(s.sentAfterSetup(), "hi");
  EXPECT_EQ(beepsOfOneKey, 1);
}

// Leaving: the foot of the box blank with "===Proceed ...", the cursor back where the
// terminal had it, and the terminal going on there.
TEST(KeyDirectory, LeavingPutsTheCursorBack) {
  Scenario s;
  s.startTerminal();
  s.remote(2, "hello");
  s.press(5, key::altK);
  s.type(ready, "x");
  s.remote(ready + 2, " there");
  s.run();
  EXPECT_EQ(right(s, 16), "\xb3===Proceed ...                        \xb3  ");
  EXPECT_EQ(right(s, 17), "\xb3" + std::string(38, ' ') + "\xb3  ");
  EXPECT_EQ(right(s, 19), "\xd4" + doubleEdge + "\xbe  ");
  EXPECT_EQ(s.left(2), "hello there");
  EXPECT_EQ(s.row(25), " " + std::string(helpText));
}

// Without a "C/R subst." nothing stands for a carriage return.
TEST(KeyDirectory, EmptyCarriageReturnSubstitute) {
  Scenario s;
  s.writeDefaults({{setting::crSubstitute, ""}});
  s.startTerminal();
  s.press(5, key::altK);
  s.type(ready, "r");
  s.press(ready + 1, key::f1);
  std::string use;
  s.at(ready + 2, [&] { use = s.row(21); });
  s.type(ready + 3, "a}\r");
  s.type(ready + 5, "x");
  s.run();
  EXPECT_EQ(use, "Use  as substitute for carriage returns");
  EXPECT_EQ(s.program.keys.text[1], "a}");
}

// A key file the disk will not take: the report, a key, and the directory again; the key
// stays as it was and the serial line (with a call on it) is left alone.
TEST(KeyDirectory, FailedWriteIsReportedWithoutTouchingTheLine) {
  Scenario s;
  s.dir.write("telvaro.key", keyFileWith({{30, "thirty"}}));
  s.startTerminal();
  std::shared_ptr<FileSizeLimit> limit;
  s.at(3, [&] { limit = std::make_shared<FileSizeLimit>(1000); });
  s.press(5, key::altK);
  s.type(ready, "R");
  s.press(ready + 1, key::shiftF10);  // Shift-F10, key 30, beyond the limit
  s.type(ready + 2, "new\r");
  std::string report;
  s.at(ready + 10, [&] { report = s.screenText(); });
  s.type(ready + 11, " ");
  std::string page;
  s.at(ready + 14, [&] { page = right(s, 16); });
  s.type(ready + 15, "x");
  s.at(ready + 16, [&] { limit.reset(); });
  s.type(ready + 18, "AT\r");
  s.run();
  EXPECT_NE(report.find("*** Can't read/write file in the default drive."), std::string::npos);
  EXPECT_NE(report.find("Correct and hit any key to resume.."), std::string::npos);
  EXPECT_EQ(page, "\xb3Press:  R to revise Func-F assignments\xb3  ");
  EXPECT_EQ(s.program.keys.text[30], "thirty");
  EXPECT_EQ(s.dir.read("telvaro.key"), keyFileWith({{30, "thirty"}}));
  EXPECT_EQ(s.line.opens(), 1) << "the line is never reopened";
  EXPECT_EQ(s.sentAfterSetup(), "AT\r");
}

// A write-protected disk: the keys are viewed and revise mode is entered; the revision,
// when it is written, is refused with the whole report readable, and after the key the
// page is back with the key as it was.
TEST(KeyDirectory, WriteProtectedDiskRefusesOnlyTheRevision) {
  Scenario s;
  const std::string file = keyFileWith({{1, "first"}});
  s.dir.write("telvaro.key", file);
  s.writeDefaults({});
  ReadOnlyDirectory readOnly(s.dir.path());
  if (!readOnly.active()) GTEST_SKIP() << "a read-only bind mount needs CAP_SYS_ADMIN";
  s.startTerminal();
  s.press(5, key::altK);
  s.type(ready, "R");
  std::string reviseMode;
  s.at(ready + 1, [&] { reviseMode = right(s, 16); });
  s.press(ready + 2, key::f1);
  s.type(ready + 3, "new\r");
  std::string report;
  s.at(ready + 10, [&] { report = s.screenText(); });
  s.type(ready + 11, " ");
  std::string after;
  s.at(ready + 14, [&] { after = s.screenText(); });
  s.type(ready + 15, "x");
  s.run();
  EXPECT_EQ(reviseMode.substr(0, 27), "\xb3Press Func. key to revise:") << reviseMode;
  EXPECT_NE(report.find("\n*** Can't read/write file in the default drive.\n"
                        "Correct and hit any key to resume..\n"),
            std::string::npos)
      << report;
  // Gone with the editing screen, not cut by the box.
  EXPECT_EQ(after.find("*** Can't"), std::string::npos) << after;
  EXPECT_EQ(right(s, 5).substr(0, 11), "\xb3 1 = first");
  EXPECT_EQ(s.program.keys.text[1], "first");
  readOnly.release();
  EXPECT_EQ(s.dir.read("telvaro.key"), file);
}

}  // namespace
}  // namespace telvaro::test

// Alt-= and Alt-1 to Alt-0, the temporary Alt keys, in the running program: the entry on
// row 25, received text shown meanwhile, the ten fields, and what the keys send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "settings/settings.h"
#include "support/scenario.h"

namespace telvaro::test {
namespace {

constexpr double ready = 10;  // Alt-= at 5 has beeped by then

const std::string markers(5, '\x10');
// The help line from column `from` to 79, as the entry leaves it standing.
std::string helpFrom(int from) {
  return std::string(helpText).substr(static_cast<std::size_t>(from - 2));
}

void typeKeys(Scenario& s, double tick, const std::vector<KeyValue>& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i)
    s.key(tick + 0.01 * static_cast<double>(i), keys[i]);
}

// Row 25 with the ten keys: each digit, then seven cells (six for the last).
std::string fields(std::vector<std::pair<int, std::string>> shown) {
  std::string row;
  for (int k = 1; k <= 10; ++k) {
    std::string field;
    for (auto& [key, text] : shown)
      if (key == k) field = text;
    field.resize(k == 10 ? 6 : 7, ' ');
    row += std::to_string(k % 10) + field;
  }
  return row + " ";
}

TEST(TempAltKeys, SetKeyThreeAndAltThreeSendsIt) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::altEquals);
  std::string asking;
  int column = 0;
  s.at(ready - 0.5, [&] {
    asking = s.program.screen.rowText(25);
    column = s.program.screen.column();
  });
  s.type(ready, "3ATDT\r");
  s.press(ready + 2, key::alt3);
  s.run();
  EXPECT_EQ(asking, "  set Alt-(1-0):  \xb5" + helpFrom(20) + " ");
  EXPECT_EQ(column, 17);
  EXPECT_EQ(s.program.screen.rowText(25), fields({{3, "ATDT"}}));
  EXPECT_EQ(s.program.screen.cell(25, 1).attr, 0x07);
  EXPECT_EQ(s.program.screen.cell(25, 2).attr, 0x70);
  EXPECT_EQ(s.program.screen.cell(25, 80).attr, 0x07);
  EXPECT_EQ(s.sentAfterSetup(), "ATDT");
  EXPECT_EQ(s.program.screen.row(), 2) << "the terminal's cursor is back";
  EXPECT_EQ(s.beeps(), 1);
}

// What the entry shows on row 25 as keys are typed (columns 1 to 24).
TEST(TempAltKeys, EntryOnRow25) {
  struct Case {
    const char* what;
    std::vector<KeyValue> keys;
    std::string shown;
    std::vector<int> highlighted;
    int cursor;
  } cases[] = {
      {"the digit", {"3"}, markers + " Alt- 3 \xc6    \xb5" + helpFrom(20).substr(0, 5), {}, 15},
      {"a letter",
       {"3", "A"},
       markers +
           " Alt- 3 \xc6"
           "A    \xb5" +
           helpFrom(21).substr(0, 4),
       {},
       16},
      // " 10 " is one wider: the first character stands on the 198.
      {"key 10", {"0"}, markers + " Alt- 10 \xc6    \xb5" + helpFrom(21).substr(0, 4), {}, 15},
      {"key 10 and a letter",
       {"0", "A"},
       markers + " Alt- 10 A    \xb5" + helpFrom(21).substr(0, 4),
       {},
       16},
      {"a control character",
       {"3", "\x01"},
       markers +
           " Alt- 3 \xc6"
           "A    \xb5" +
           helpFrom(21).substr(0, 4),
       {15},
       16},
      // An extended key is shown as one highlighted @ and counts its two characters.
      {"an extended key",
       {"3", extended(key::f1), "b"},
       markers + " Alt- 3 \xc6@ b    \xb5" + helpFrom(23).substr(0, 2),
       {15},
       18},
      {"the carriage-return stand-in as typed",
       {"3", "}"},
       markers + " Alt- 3 \xc6}    \xb5" + helpFrom(21).substr(0, 4),
       {},
       16},
      {"backspace",
       {"3", "A", "B", "\b"},
       markers +
           " Alt- 3 \xc6"
           "A     \xb5" +
           helpFrom(22).substr(0, 3),
       {},
       16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    s.startTerminal();
    s.press(5, key::altEquals);
    typeKeys(s, ready, c.keys);
    s.run();
    const Screen& screen = s.program.screen;
    EXPECT_EQ(screen.rowText(25).substr(0, 24), c.shown);
    for (int col = 1; col <= 19; ++col) {
      const bool high =
          std::find(c.highlighted.begin(), c.highlighted.end(), col) != c.highlighted.end();
      EXPECT_EQ(screen.cell(25, col).attr, high ? 0x0F : 0x07) << col;
    }
    EXPECT_EQ(screen.row(), 25);
    EXPECT_EQ(screen.column(), c.cursor);
  }
}

// Fifty characters are the limit: one more is refused with a beep and the message, and
// neither what was typed nor the next key is lost.
TEST(TempAltKeys, LimitOfFiftyCharacters) {
  const std::string fifty = "0123456789abcdefghijABCDEFGHIJ0123456789klmnopqrst";
  struct Case {
    std::string after;
    std::string stored;
  } cases[] = {
      {"x\r", fifty},
      {"x\by\r", fifty.substr(0, 49) + "y"},
      {"\r", fifty},
  };
  for (const Case& c : cases) {
    Scenario s;
    s.startTerminal();
    s.press(5, key::altEquals);
    s.type(ready, "7" + fifty);
    std::string row;
    int column = 0;
    s.at(ready + 1, [&] {
      row = s.program.screen.rowText(25);
      column = s.program.screen.column();
    });
    s.type(ready + 2, c.after);
    s.run();
    EXPECT_EQ(s.program.commands.tempKeys.text[7], c.stored) << c.after;
    if (c.after[0] == 'x') {
      EXPECT_EQ(s.beeps(), 2) << c.after;
    }
    EXPECT_EQ(row.substr(14, 50), fifty);
    EXPECT_EQ(column, 65);
  }
  // The message once the limit is met.
  Scenario s;
  s.startTerminal();
  s.press(5, key::altEquals);
  s.type(ready, "7" + fifty + "x");
  s.run();
  EXPECT_EQ(s.program.screen.rowText(25).substr(14), fifty + "\xb5(max 50 chrs.) ");
  EXPECT_EQ(s.program.screen.column(), 65);
}

TEST(TempAltKeys, EnterKeepsABlankClearsAndTheHelpLineReturns) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::altEquals);
  s.type(ready, "3abc\r");
  s.press(ready + 1, key::altEquals);
  s.type(ready + 6, "3\r");  // kept
  std::string kept;
  s.at(ready + 7, [&] { kept = s.program.screen.rowText(25); });
  s.press(ready + 8, key::altEquals);
  s.type(ready + 13, "3 \r");  // cleared
  s.run();
  EXPECT_EQ(kept, fields({{3, "abc"}}));
  EXPECT_EQ(s.program.commands.tempKeys.text[3], "");
  EXPECT_EQ(s.row(25), " " + std::string(helpText));
}

TEST(TempAltKeys, OnlyADigitChoosesTheKey) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::altEquals);
  typeKeys(s, ready, {"x", extended(key::f1), "\r"});
  std::string row;
  int column = 0;
  s.at(ready + 20, [&] {
    row = s.program.screen.rowText(25).substr(0, 19);
    column = s.program.screen.column();
  });
  s.type(ready + 21, "0q\r");
  s.press(ready + 22, key::alt0);
  s.press(ready + 23, key::alt1);  // empty: nothing sent
  s.run();
  EXPECT_EQ(row, "  set Alt-(1-0):  \xb5");
  EXPECT_EQ(column, 17);
  EXPECT_EQ(s.beeps(), 4);
  EXPECT_EQ(s.program.commands.tempKeys.text[10], "q");
  EXPECT_EQ(s.sentAfterSetup(), "q");
}

// The stand-in is stored as a carriage return, sent as one and shown as the stand-in.
TEST(TempAltKeys, CarriageReturnStandIn) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::altEquals);
  s.type(ready, "1AT}\r");
  s.press(ready + 1, key::alt1);
  s.run();
  EXPECT_EQ(s.program.commands.tempKeys.text[1], "AT\r");
  EXPECT_EQ(s.sentAfterSetup(), "AT\r");
  EXPECT_EQ(s.program.screen.rowText(25).substr(0, 8), "1AT}    ");
}

// Received text goes on being shown while the key is chosen and while its text is typed;
// the entry goes on where it was.
TEST(TempAltKeys, ReceivedTextIsShownDuringTheEntry) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::altEquals);
  s.remote(ready, "one\r\n");
  s.type(ready + 1, "4AT");
  s.remote(ready + 2, "two\r\n");
  std::string entry;
  int row = 0, column = 0;
  s.at(ready + 3, [&] {
    entry = s.program.screen.rowText(25).substr(0, 21);
    row = s.program.screen.row();
    column = s.program.screen.column();
  });
  s.type(ready + 4, "DT\r");
  s.remote(ready + 5, "three");
  s.run();
  EXPECT_EQ(s.left(2), "one");
  EXPECT_EQ(s.left(3), "two");
  EXPECT_EQ(s.left(4), "three");
  EXPECT_EQ(entry, markers +
                       " Alt- 4 \xc6"
                       "AT    \xb5");
  EXPECT_EQ(row, 25);
  EXPECT_EQ(column, 17);
  EXPECT_EQ(s.program.commands.tempKeys.text[4], "ATDT");
  EXPECT_FALSE(s.program.term.tempKeyResume);
  EXPECT_EQ(s.sentAfterSetup(), "") << "typed text belongs to the entry";
}

// A line error while the entry waits is reported at the terminal's cursor; the keys
// typed afterwards still belong to the entry.
TEST(TempAltKeys, EntryGoesOnAfterAFailureIsReported) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::altEquals);
  s.type(ready, "6A");
  s.at(ready + 1, [&] {
    s.line.flagLineError();
    s.line.deliver("x");
  });
  s.type(ready + 2, "B\r");
  s.run();
  EXPECT_EQ(s.left(2), "<<>>x");
  EXPECT_EQ(s.program.commands.tempKeys.text[6], "AB");
  EXPECT_EQ(s.sentAfterSetup(), "");
}

// One key set is enough for row 25 to show the fields after every command.
TEST(TempAltKeys, FieldsStayAfterCommands) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::altEquals);
  s.type(ready, "2\x1b\r");
  s.press(ready + 1, key::altC);
  s.run();
  EXPECT_EQ(s.row(1), "");
  EXPECT_EQ(s.program.screen.rowText(25), fields({{2, "["}}));
  EXPECT_EQ(s.program.screen.cell(25, 10).attr, 0x7F) << "Esc highlighted on the foreground";
}

}  // namespace
}  // namespace telvaro::test

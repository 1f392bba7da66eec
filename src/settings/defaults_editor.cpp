// Alt-F: the defaults editor, a full-screen table of the 29 settings. Settings 1 to 15
// stand in rows 5 to 19 (label at column 1, value at column 17), settings 16 to 29 in rows
// 5 to 18 (label at column 32, value at column 48); row 21 holds the key help, row 22 the
// questions. Accepted values are applied and put in force on the line; they reach
// telvaro.def only once the line has taken them, so a set the line refuses never becomes
// the next start's defaults.
#include <string>
#include <string_view>

#include "transfer/command_end.h"
#include "console/console.h"
#include "program/program.h"
#include "errors/errors.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace telvaro {

namespace {

// telvaro.def has no escape for them.
constexpr std::string_view notStorable = "\"\x1a";

struct FieldPlace {
  int row, labelColumn, valueColumn;
};

FieldPlace placeOf(int n) {
  if (n <= 15) return {4 + n, 1, 17};
  return {n - 11, 32, 48};
}

// The longest entry; the Baud rate takes five characters so that 19200 can be typed (the
// right-hand labels begin at column 32, well clear of it).
int entryLength(int n) {
  if (n == setting::baudRate) return 5;
  return n <= 15 ? 4 : 16;
}

// A value and the blanks that clear what a longer one left.
void showValue(Program& p, int n, const std::string& value) {
  if (value.empty())
    print(p, "''");
  else if (value == std::string_view("\0", 1))
    print(p, "0");
  else
    showControlText(p, value, std::string_view::npos, CrShown::Highlighted);
  const std::size_t width = n <= 14 ? 12 : 30;
  if (value.size() < width) print(p, std::string(width - value.size(), ' '));
}

// The 29 labels with their values as the table holds them.
void showTable(Program& p) {
  normalColours(p);
  showCursor(p, false);
  for (int n = 1; n <= settingCount; ++n) {
    const FieldPlace at = placeOf(n);
    printAt(p, at.row, at.labelColumn, p.defaults.label[n]);
    locate(p, at.row, at.valueColumn);
    showValue(p, n, p.defaults.value[n]);
  }
  showCursor(p, true);
}

// 79 blanks, the cursor back at the row's first column.
void clearRow(Program& p, int row) {
  locate(p, row, 1);
  print(p, blankLine);
  locate(p, row, 1);
}

// A pass through the fields; Esc in a field ends it, keeping the rest.
auto enterValues(Program& p) {
  auto newValue = p.defaults.value;
  reverseColours(p);
  locate(p, 21, 1);
  printLine(p, " Enter " + std::string(enterKeySymbol) + " to leave unchanged - <space>" +
                   std::string(enterKeySymbol) + " for 'null' value - <ESC>" +
                   std::string(enterKeySymbol) + " to quit ");
  normalColours(p);
  printLine(p, "*** Enter new values");
  for (int n = 1; n <= settingCount; ++n) {
    const std::string& shown = p.defaults.value[n];
    const FieldPlace at = placeOf(n);
    const int column = at.valueColumn + (shown.empty() ? 3 : static_cast<int>(shown.size()) + 1);
    const FieldAnswer answer =
        askField(p, at.row, column, entryLength(n), newValue[n], notStorable);
    if (answer.kind == FieldAnswer::Escaped) {
      eraseLeft(p);
      eraseLeft(p);
      break;
    }
    newValue[n] = answer.value;
  }
  return newValue;
}

// A question's one key, shown as typed and followed by `after`; upper-cased.
char answerKey(Program& p, std::string_view after) {
  const char key = readKey(p);
  discardPendingKey(p);
  print(p, std::string(1, key));
  print(p, after);
  return upperCase(key);
}

// The line to the defaults just applied; false when the line refused them (the trap has
// said "TRY AGAIN" and the line that worked is open again).
bool putLineInForce(Program& p) {
  return trapped(p, Site::DefaultsEditorLine, Resume::DefaultsEditor, [&] {
    WorkingSettings& s = p.settings;
    switchLine(p, s.defaultLine, s.defaultOpenString);
    resetLineToDefaults(s);
  });
}

// telvaro.def from the table in force; false when a full disk refused it. The report
// goes on the free row below the table, so that it and what follows fit above row 25.
bool savedPermanently(Program& p) {
  locate(p, 20, 1);
  const bool saved =
      trapped(p, Site::DefaultsEditorSave, Resume::CommandEnd, [&] { saveDefaults(p); });
  if (saved) locate(p, 21, 1);
  return saved;
}

}  // namespace

LoopEntry defaultsEditor(Program& p) {
  // What a cancel after a refused switch goes back to.
  const DefaultsTable tableOnEntry = p.defaults;
  const WorkingSettings settingsOnEntry = p.settings;
  bool applied = false;  // an accepted pass is in force
  bool retry = false;    // the table shown is followed by the switch, not by a new pass
  bool save = false;
  normalColours(p);
  print(p, "\f");
  beep(p);
  printLine(p, "===SET NEW DEFAULTS===");
  printLine(p);
  reverseColours(p);
  print(p, " Present program defaults:" + std::string(53, ' '));
  normalColours(p);
  for (;;) {
    showTable(p);
    // After an accepted pass the line takes the new values; refused, a new pass starts.
    if (retry) {
      if (putLineInForce(p)) break;
      retry = false;
      continue;
    }
    const auto newValue = enterValues(p);
    // Not taken: the routine is cancelled, the table and settings back as on entry.
    clearRow(p, 22);
    print(p, "*** New values ok (y/n)?");
    if (answerKey(p, "\r") == 'N') {
      clearRow(p, 22);
      clearRow(p, 21);
      printLine(p, "(default routine cancelled)");
      if (applied) {
        p.defaults = tableOnEntry;
        applyDefaults(p);  // the printer's width as it was
        p.settings = settingsOnEntry;
      }
      printLine(p, proceedText);
      return endCommand(p);
    }
    p.defaults.value = newValue;
    retry = applied = true;
    // Applied now; saved once the line has taken it.
    clearRow(p, 22);
    print(p, "*** Make these changes permanent (y/n)?");
    save = answerKey(p, " ...wait") == 'Y';
    applyDefaults(p);
  }
  // The line took the values: saved if asked, and back to the terminal.
  clearRow(p, 22);
  clearRow(p, 21);
  normalColours(p);
  if (save && !savedPermanently(p))
    printLine(p, "*** The new defaults are in force for this run only (not saved).");
  printLine(p, proceedText);
  return endCommand(p);
}

}  // namespace telvaro

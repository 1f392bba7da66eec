// Alt-K, Alt-J: the function-key directory. A box over columns 39 to 78 of rows 1 to 19
// shows one page of ten keys (the key lines also blank columns 79 and 80); revising a key
// draws its editing screen over rows 15 to 24 at full width. The terminal's text under
// them is not restored. telvaro.key has a handle of its own, open from the first key
// revised until the directory is left, and each revised key is written to its record at
// once.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "transfer/command_end.h"
#include "console/console.h"
#include "program/program.h"
#include "errors/errors.h"
#include "fkeys/fkeys.h"
#include "platform/disk.h"
#include "platform/pc_keys.h"

namespace telvaro {

namespace {

constexpr int boxColumn = 39;
constexpr std::size_t boxWidth = 38;  // between the two edges
constexpr std::size_t shownLength = 33;
constexpr char inputMarker = '\x10';

std::string across(char c, std::size_t count = boxWidth) {
  return std::string(count, c);
}

void boxRow(Program& p, int row, char left, std::string_view text, char right) {
  printAt(p, row, boxColumn, boxLine(left, text, boxWidth, right));
}

// Rows 16 to 19: the box's empty foot.
void drawFoot(Program& p) {
  for (int row = 16; row <= 18; ++row) boxRow(p, row, '\xb3', "", '\xb3');
  boxRow(p, 19, '\xd4', across('\xcd'), '\xbe');
}

// "n = " and the first 33 characters of the key's text, one cell each.
void drawKeyLine(Program& p, int n, const std::string& text) {
  locate(p, n + 4, boxColumn);
  print(p, std::string("\xb3") + (n < 10 ? " " : "") + std::to_string(n) + " = ");
  showControlText(p, text, shownLength);
  print(p, across(' ', shownLength - std::min(text.size(), shownLength)) + "\xb3  ");
}

void drawPage(Program& p) {
  const int page = p.keyDirectory.page;
  const std::string_view label = keyGroupLabel(10 * (page - 1) + 1);
  normalColours(p);
  showCursor(p, false);
  boxRow(p, 1, '\xd5', across('\xcd'), '\xb8');
  boxRow(p, 2, '\xb3', "     ===FUNCTION KEY DIRECTORY===     ", '\xb3');
  printAt(p, 3, boxColumn, "\xb3" + across(' ', 15));
  highlightColours(p);
  print(p, label);
  normalColours(p);
  print(p, " F1-10" + across(' ', 13) + "\xb3");
  printAt(p, 4, boxColumn, "\xb3");
  reverseColours(p);
  print(p, "F-   Input String" + across(' ', 21));
  normalColours(p);
  print(p, "\xb3");
  for (int n = 1; n <= 10; ++n) drawKeyLine(p, n, p.keys.text[10 * (page - 1) + n]);
  boxRow(p, 15, '\xc6', across('\xcd'), '\xb5');
  drawFoot(p);
  showCursor(p, true);
  printAt(p, 16, 40, "Press:  R to revise " + std::string(label) + "-F assignments");
  printAt(p, 17, 44, "F / B to page through directory");
  printAt(p, 18, 48, "X to exit to terminal");
}

// R, F, B or X; anything else beeps. An extended key is two characters, read one by one.
char pageKey(Program& p) {
  for (;;) {
    locate(p, 16, 46);
    showCursor(p, true);
    const char key = upperCase(readKey(p));
    if (key == 'R' || key == 'F' || key == 'B' || key == 'X') return key;
    beep(p);
  }
}

// The key a function key stands for in revise mode: F1 to F10 the key of that number on
// the page shown, the others their own. None for X; other keys beep.
std::optional<int> keyToRevise(Program& p) {
  for (;;) {
    locate(p, 16, 66);
    showCursor(p, true);
    const KeyValue key = waitKey(p);
    if (key.size() == 1 && upperCase(key[0]) == 'X') return std::nullopt;
    if (key.size() == 2) {
      const int code = static_cast<std::uint8_t>(key[1]);
      if (code >= key::f1 && code <= key::f10)
        return 10 * (p.keyDirectory.page - 1) + code - key::f1 + 1;
      if (std::optional<int> index = functionKeyIndex(code)) return index;
    }
    beep(p);
  }
}

// Rows 15 to 24, without column 80 of row 24 (a character there would scroll the screen).
void blankEditingScreen(Program& p, char top) {
  showCursor(p, false);
  printAt(p, 15, 1, across(top, 80));
  clearArea(p, 16, 1, 8, 80);
  clearArea(p, 24, 1, 1, 79);
  showCursor(p, true);
}

// The key's new text into telvaro.key, which is opened for writing only now: on a
// write-protected disk the keys are shown and revise mode taken, and only the write fails.
void storeKey(Program& p, DiskFile& file, int index, const std::string& text) {
  if (!file.isOpen()) file = openKeyFileForWriting(p);
  writeFunctionKey(p, file, index, text);
}

// The key's new text; Enter alone keeps the key as it is, a blank clears it.
void editKey(Program& p, DiskFile& file, int index) {
  const std::string label =
      std::string(keyGroupLabel(index)) + "-F " + std::to_string((index - 1) % 10 + 1);
  blankEditingScreen(p, '\xcd');
  printAt(p, 16, 1, "New input string for " + label + ":");
  printAt(p, 20, 1, across('\xc4', 80));
  printAt(p, 21, 1, "Use " + p.settings.crSubstitute + " as substitute for carriage returns");
  printAt(p, 22, 8, std::string(enterKeySymbol) + " to leave key unchanged");
  printAt(p, 23, 1, "<space>" + std::string(enterKeySymbol) + " to clear key");
  printAt(p, 17, 1, std::string(1, inputMarker));
  const FieldAnswer answer = askField(p, 17, 2, keyTextLength, p.keys.text[index]);
  // A lone Esc is a text like any other here.
  if (answer.kind == FieldAnswer::Escaped) storeKey(p, file, index, "\x1b");
  if (answer.kind == FieldAnswer::Cleared || answer.kind == FieldAnswer::Entered)
    storeKey(p, file, index, answer.value);
}

// Revise mode; false when it is left with X. The file is looked at afresh with the
// first write of each revise mode.
bool reviseKey(Program& p, DiskFile& file) {
  drawFoot(p);
  file.close();
  printAt(p, 16, 40, "Press Func. key to revise:");
  printAt(p, 18, 43, "or X to exit to terminal");
  const std::optional<int> index = keyToRevise(p);
  if (!index) return false;
  editKey(p, file, *index);
  return true;
}

}  // namespace

LoopEntry openKeyDirectory(Program& p) {
  const int row = p.term.savedRow, column = p.term.savedColumn;
  DiskFile keyFile;
  int& page = p.keyDirectory.page;
  beep(p);
  if (page == 0) page = 1;
  for (bool leave = false; !leave;) {
    drawPage(p);
    switch (pageKey(p)) {
      case 'F':
        page = page % 4 + 1;
        break;
      case 'B':
        page = (page + 2) % 4 + 1;
        break;
      case 'X':
        leave = true;
        break;
      default:  // R
        // A key file that fails is reported and the page shown again; the line stays.
        trapped(p, Site::KeyDirectoryFile, Resume::KeyDirectory,
                [&] { leave = !reviseKey(p, keyFile); });
        if (!leave) blankEditingScreen(p, ' ');
    }
  }
  trapped(p, Site::KeyDirectoryFile, Resume::KeyDirectory, [&] { keyFile.close(); });
  drawFoot(p);
  printAt(p, 16, 40, std::string(proceedText));
  locate(p, row, column);
  return endCommand(p);
}

}  // namespace telvaro

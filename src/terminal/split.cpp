/*
 * Switches split-screen mode and edits the line being typed. The toggle saves the output cursor
 * before moving to row 25 and returns to it when switching off. Enter passes typedLine plus a
 * carriage return to the Send entry; other keys end in a receive check.
 */
#include "terminal/split.h"

#include "console/console.h"

namespace telvaro {

namespace {

void blankTypingLine(Program& p) {
  locate(p, 25, 1);
  showCursor(p, false);
  print(p, blankLine);
}

void toTypingColumn(Program& p) {
  locate(p, 25, p.term.typingColumn);
  showCursor(p, true);
}

}  // namespace

LoopEntry splitScreenToggle(Program& p) {
  TerminalState& t = p.term;
  if (!t.splitScreenOn) {
    t.splitScreenOn = true;
    beep(p);
    newLine(p);
    printLine(p, "===Split Screen Operation On");
    t.savedRow = p.screen.row();
    t.savedColumn = p.screen.column();
    locate(p, 25, 1);
    showCursor(p, true);
    return {};
  }
  t.splitScreenOn = false;
  t.typedLine.clear();
  locate(p, t.savedRow, t.savedColumn);
  showCursor(p, true);
  newLine(p);
  newLine(p);
  printLine(p, "===Split Screen Operation Off");
  beep(p);
  newLine(p);
  // Saved again before row 25 is blanked, because blanking moves the cursor.
  t.savedRow = p.screen.row();
  t.savedColumn = p.screen.column();
  blankTypingLine(p);
  newLine(p);  // from row 25 this scrolls rows 1 to 24
  locate(p, t.savedRow, t.savedColumn);
  showCursor(p, true);
  return {};
}

LoopEntry splitScreenKey(Program& p, std::string key) {
  TerminalState& t = p.term;
  if (key == "\r") {
    std::string line = std::move(t.typedLine) + "\r";
    // A moved-from string has unspecified contents; clearing it guarantees an empty next line.
    t.typedLine.clear();
    blankTypingLine(p);
    return LoopEntry{Entry::Send, std::move(line)};
  }
  if (key == "\x1b") {
    t.typedLine.clear();
    blankTypingLine(p);
    t.typingColumn = 1;
    toTypingColumn(p);
    return LoopEntry{Entry::ReceiveCheck, {}};
  }
  if (key == "\b") {
    // The second test keeps pop_back off an empty string, which would be undefined.
    if (t.typingColumn > 1 && !t.typedLine.empty()) {
      t.typedLine.pop_back();
      --t.typingColumn;
      eraseLeft(p);
    }
    toTypingColumn(p);
    return LoopEntry{Entry::ReceiveCheck, {}};
  }
  toTypingColumn(p);
  print(p, key);
  t.typedLine += key;
  // A key at column 79 gives 80, so the column wraps to 1 while typedLine keeps growing.
  if (++t.typingColumn > 79) t.typingColumn = 1;
  return LoopEntry{Entry::ReceiveCheck, {}};
}

}  // namespace telvaro

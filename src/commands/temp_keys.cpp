// Alt-=: the entry of a temporary Alt key on row 25. The entry keeps its progress in
// TempAltKeys, so that it can hand the program to the terminal loop whenever received text
// is waiting and no key is: the loop shows the text and comes back here (tempKeyResume).
#include "commands/commands.h"
#include "console/console.h"

namespace telvaro {

namespace {

constexpr char entryMarker = '\x10';  // 16, a right-pointing triangle
constexpr char labelEnd = '\xc6';     // 198, on which the entered text begins
constexpr char fieldEnd = '\xb5';     // 181, the right edge of the entry
constexpr int digitColumn = 17;       // the cursor while the key is chosen
constexpr int textColumn = 15;        // the first character of the text
constexpr std::string_view limitMessage = "(max 50 chrs.)";

int cursorColumn(const TempAltKeys& entry) {
  return entry.altEntryAwaitingDigit ? digitColumn
                                     : textColumn + static_cast<int>(entry.altEntryText.size());
}

// A digit chooses the key (0 is Alt-0, key 10) and labels the entry.
bool chooseKey(Program& p, const KeyValue& key) {
  TempAltKeys& entry = p.commands.tempKeys;
  if (key.size() != 1 || key[0] < '0' || key[0] > '9') return false;
  entry.altEntryKey = key[0] == '0' ? 10 : key[0] - '0';
  entry.altEntryAwaitingDigit = false;
  p.term.tempKeyResume = true;
  // " 10 " is a character wider than the other numbers: the text starts on its 198.
  printAt(p, 25, 1,
          std::string(5, entryMarker) + " Alt-" + numberText(entry.altEntryKey) + labelEnd +
              "    " + fieldEnd);
  return true;
}

// A full text takes no more: the key is refused, and what was typed stays whole.
void refuseKey(Program& p) {
  const int behindText = textColumn + static_cast<int>(p.commands.tempKeys.altEntryText.size());
  printAt(p, 25, behindText, std::string(1, fieldEnd));
  beep(p);
  print(p, limitMessage);
}

// The key at the cursor (a control key as its letter, highlighted), then the right edge
// four columns on.
void typeKey(Program& p, const KeyValue& key) {
  TempAltKeys& entry = p.commands.tempKeys;
  const auto first = static_cast<std::uint8_t>(key[0]);
  if (first > 31) {
    print(p, key);
  } else {
    highlightColours(p);
    p.screen.write(static_cast<std::uint8_t>(first + 64));
    normalColours(p);
  }
  print(p, std::string("    ") + fieldEnd);
  const std::string& substitute = p.settings.crSubstitute;
  if (key.size() == 1 && !substitute.empty() && key[0] == substitute[0])
    entry.altEntryText += '\r';
  else
    entry.altEntryText += key;  // an extended key adds both its characters
}

// Enter ends the entry: empty keeps the key, a single blank clears it. Row 25 shows the
// keys, or the help line again once none is set.
LoopEntry finishEntry(Program& p) {
  TempAltKeys& entry = p.commands.tempKeys;
  std::string& key = entry.text[static_cast<std::size_t>(entry.altEntryKey)];
  if (entry.altEntryText == " ")
    key.clear();
  else if (!entry.altEntryText.empty())
    key = entry.altEntryText;
  entry.altEntryText.clear();
  p.term.tempKeyResume = false;
  refreshStatusLine(p);
  showCursor(p, true);
  if (entry.anySet()) return LoopEntry{Entry::ReceiveStep, {}};
  return {};
}

}  // namespace

LoopEntry startAltKeyEntry(Program& p) {
  TempAltKeys& entry = p.commands.tempKeys;
  beep(p);
  normalColours(p);
  printAt(p, 25, 1, std::string("  set Alt-(1-0):  ") + fieldEnd);
  entry.altEntryAwaitingDigit = true;
  entry.altEntryText.clear();
  return resumeTempKeyEntry(p);
}

LoopEntry resumeTempKeyEntry(Program& p) {
  TempAltKeys& entry = p.commands.tempKeys;
  for (;;) {
    locate(p, 25, cursorColumn(entry));
    showCursor(p, true);
    // Received text first when no key is waiting; the loop comes back here.
    const KeyValue key = keyOrReceived(p);
    if (key.empty()) {
      p.term.tempKeyResume = true;
      locate(p, p.term.savedRow, p.term.savedColumn);
      return LoopEntry{Entry::ReceiveStep, {}};
    }
    // The first key must be the digit that chooses the Alt key.
    if (entry.altEntryAwaitingDigit) {
      if (!chooseKey(p, key)) beep(p);
      continue;
    }
    // Backspace takes back, Enter ends, a key past the limit is refused, others are typed.
    if (key == "\b") {
      if (!entry.altEntryText.empty()) {
        eraseLeft(p);
        entry.altEntryText.pop_back();
      }
    } else if (key == "\r") {
      return finishEntry(p);
    } else if (entry.altEntryText.size() + key.size() > TempAltKeys::maxLength) {
      refuseKey(p);
    } else {
      typeKey(p, key);
    }
  }
}

}  // namespace telvaro

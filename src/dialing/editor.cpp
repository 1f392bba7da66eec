// The directory editor, on the page shown: revising an entry question by question with
// each answer echoed into the entry's row, the dial command and the prefixes, and clearing
// a range of entries. Rows 21 to 25 hold the questions; row 20 keeps dialing's messages.
// An entry is written only when confirmed.
#include <string>

#include "console/console.h"
#include "dialing/directory.h"
#include "text/record.h"

namespace telvaro {

namespace {

constexpr std::size_t pairWidth = 8;

// Clear prompt area.
void clearPromptArea(Program& p) {
  showCursor(p, false);
  printAt(p, 21, 27, std::string(52, ' '));
  for (int row = 22; row <= 25; ++row) printAt(p, row, 1, blankLine);
  showCursor(p, true);
}

// Clear question line: the cursor waits at its start.
void clearQuestionLine(Program& p) {
  showCursor(p, false);
  printAt(p, 22, 1, blankLine);
  locate(p, 22, 1);
  showCursor(p, true);
}

std::string answerAtCursor(Program& p, int maxLength, bool upper) {
  std::string answer = readInputLine(p, maxLength);
  if (upper) toUpperCase(answer);
  return answer;
}

// A question on the question line.
std::string ask(Program& p, std::string_view question, int maxLength, bool upper) {
  clearQuestionLine(p);
  print(p, question);
  return answerAtCursor(p, maxLength, upper);
}

std::string rightJustified(std::string_view text, std::size_t width) {
  std::string field(width, ' ');
  putRightJustified(field, 0, width, text);
  return field;
}

// One character kept when the answer is empty; the page shows it at (row, column).
void askCharacter(Program& p, std::string_view question, std::string& field, int row, int column,
                  bool upper) {
  const std::string answer = ask(p, question, 1, upper);
  if (!answer.empty()) field = answer;
  showFieldAt(p, row, column, field);
}

// A switch: empty keeps, "Y" is on, anything else off.
void askSwitch(Program& p, std::string_view question, std::string& field, int row, int column) {
  const std::string answer = ask(p, question, 1, true);
  if (!answer.empty()) field = answer == "Y" ? "Y" : "N";
  showFieldAt(p, row, column, field);
}

// The strip dialogue: the old string shown, a new one typed and checked; false when the
// user keeps the old.
bool askNewStripString(Program& p, DirectoryEntry& e) {
  for (;;) {
    // The old string, and whether to change it.
    clearPromptArea(p);
    printAt(p, 22, 1, "old strip/cnvt string: ");
    showFieldAt(p, 22, 24, e.stripString);
    printAt(p, 23, 1, "change this (y/n)? ");
    if (answerAtCursor(p, 1, true) != "Y") {
      printAt(p, 23, 1, std::string(20, ' '));
      return false;
    }
    // The new string, padded with "/", until the user takes it.
    std::string given;
    for (;;) {
      printAt(p, 24, 1, "(please refer to instructions in the documentation)");
      printAt(p, 23, 1, "new strip/cnvt string: ");
      given = answerAtCursor(p, 24, false);
      given.resize(DirectoryEntry::stripWidth, '/');
      printAt(p, 21, 40, "new string ok (y/n)?" + std::string(20, ' '));
      if (askLine(p, 21, 61, 1, true) != "N") break;
      printAt(p, 23, 1, blankLine);
    }
    // Only the place of the first "//" is checked: whole groups of 8, each ending in "/".
    const std::size_t position = given.find("//") + 1;
    if (position == 1) {
      e.stripCount = 0;
      e.stripString = given;
      return false;
    }
    if (position % pairWidth != 0) {
      beep(p);
      continue;
    }
    e.stripCount = static_cast<int>(position / pairWidth);
    e.stripString = given;
    return true;
  }
}

// Strip/convert: empty keeps the pairs, "0" or "N" clears them, "Y" asks for a new string.
void askStripping(Program& p, DirectoryEntry& e, int row) {
  for (;;) {
    const std::string answer = ask(p, "Strip/convert characters (y/n)? ", 1, true);
    if (answer.empty()) return;
    if (answer == "0" || answer == "N") {
      e.stripCount = 0;
      e.stripString = std::string(DirectoryEntry::stripWidth, '/');
      break;
    }
    if (answer == "Y") {
      if (!askNewStripString(p, e)) return;
      break;
    }
    beep(p);
  }
  // The pair count on the entry's row, "N" for none.
  clearPromptArea(p);
  showFieldAt(p, row, 71, e.stripCount == 0 ? "N" : std::to_string(e.stripCount));
}

// Pacing: "0", "N" or "n" is none, empty keeps, anything else is the pacing text.
void askPacing(Program& p, DirectoryEntry& e, int row) {
  const std::string answer = ask(p, "Pacing? p=", 3, false);
  if (answer.empty()) return;
  if (answer == "0" || answer == "N" || answer == "n") {
    e.pacing = "N";
    e.pacingLength = 0;
    showFieldAt(p, row, 75, "  N  ");
    return;
  }
  e.pacing = answer;
  e.pacingLength = static_cast<int>(answer.size());
  showFieldAt(p, row, 75, "p=" + padded(answer, 3));
}

// One pass of the questions over the working copy.
void askEntryFields(Program& p, DirectoryEntry& e, int row) {
  clearPromptArea(p);
  printAt(p, 22, 1, "Name: ");
  if (std::string name = answerAtCursor(p, 24, false); !name.empty()) e.name = name;
  showFieldAt(p, row, 4, padded(e.name, 25));

  if (std::string number = ask(p, "Phone number: ", 36, false); !number.empty()) {
    e.number = rightJustified(number, DirectoryEntry::numberWidth);
    e.numberLength = static_cast<int>(number.size());
  }
  showFieldAt(p, row, 30, std::string(trailingPart(e.number, 14)));

  const std::string parametersOk = ask(p, "Communications parameters ok (y/n)? ", 1, true);
  if (!parametersOk.empty() && parametersOk != "Y") {
    if (std::string baud = ask(p, "Baud rate: ", 4, false); !baud.empty())
      e.baudRate = rightJustified(baud, DirectoryEntry::baudWidth);
    showFieldAt(p, row, 47, e.baudRate);
    askCharacter(p, "Parity: ", e.parity, row, 52, true);
    askCharacter(p, "# data bits: ", e.dataBits, row, 54, false);
    askCharacter(p, "# stop bits: ", e.stopBits, row, 56, false);
  }
  askSwitch(p, "Echo on (y/n)? ", e.echo, row, 61);
  askSwitch(p, "Messages on (y/n)? ", e.messages, row, 66);
  askStripping(p, e, row);
  askPacing(p, e, row);
}

void reviseEntry(Program& p, DirectoryFile& directory, int n, const std::string& typed) {
  // The record buffer keeps the entry's bytes that no question touches.
  std::string record = directory.record(n + 4);
  DirectoryEntry e = decodeEntry(record);
  const int row = 4 + (n - firstEntryOfPage(p) + 1);
  for (;;) {
    askEntryFields(p, e, row);
    // Asked again, an empty answer keeps what was just given.
    encodeEntry(record, e);
    clearPromptArea(p);
    printAt(p, 22, 1, "Is entry #" + typed + " ok (y/n)? ");
    const std::string answer = answerAtCursor(p, 1, true);
    if (answer.empty() || answer == "Y") {
      directory.write(n + 4, record);
      return;
    }
    printAt(p, 22, 1, std::string(35, ' '));
  }
}

// Records 2 to 4. The record is read first, so its other fields stay as they are.
void changeSharedValue(Program& p, DirectoryFile& directory, int n, std::string_view label) {
  clearPromptArea(p);
  printAt(p, 21, 1, padded(label, 79));
  const std::string value = askLine(p, 21, static_cast<int>(label.size()) + 2, 36, false);
  std::string record = directory.record(n);
  putRightJustified(record, DirectoryEntry::numberOffset, DirectoryEntry::numberWidth, value);
  putInt16(record, DirectoryEntry::numberLengthOffset, static_cast<std::uint16_t>(value.size()));
  directory.write(n, record);
}

void clearEntries(Program& p, DirectoryFile& directory) {
  clearPromptArea(p);
  printAt(p, 21, 1, "Clear directory from entry #:");
  int from = decimalValue(answerAtCursor(p, 2, false));
  if (from < 1) from = directoryEntries + 1;
  print(p, " ... through entry #:");
  int through = decimalValue(answerAtCursor(p, 2, false));
  if (through > directoryEntries) through = directoryEntries;
  newLine(p);
  print(p, "-- Are you sure (y/n)? ");
  if (answerAtCursor(p, 1, true) == "Y") directory.initialize(from, through);
}

}  // namespace

void reviseAddPrompt(Program& p, DirectoryFile& directory) {
  clearPromptArea(p);
  showCursor(p, false);
  printAt(p, 21, 1, "Revise/add entry #:       | or...");
  printAt(p, 21, 39, "Enter:  M to change modem command");
  printAt(p, 22, 43, "+ / - to change long distance #s");
  printAt(p, 23, 47, "C to clear directory entries");
  printAt(p, 24, 47, "X to exit to dialing prompt");
  // An entry of the page shown, or one of the letters; anything else is asked again.
  const int first = firstEntryOfPage(p), last = first + entriesPerPage - 1;
  for (;;) {
    const std::string answer = askLine(p, 21, 20, 2, true);
    if (answer == "M") return changeSharedValue(p, directory, 2, "Modem dialing command:");
    if (answer == "+") return changeSharedValue(p, directory, 3, "Long distance +#:");
    if (answer == "-") return changeSharedValue(p, directory, 4, "Long distance -#:");
    if (answer == "C") return clearEntries(p, directory);
    if (answer == "X") return;
    const double value = numericValue(answer);
    if (value >= first && value <= last)
      return reviseEntry(p, directory, decimalValue(answer), answer);
    beep(p);
    printAt(p, 21, 20, std::string(answer.size(), ' '));
  }
}

}  // namespace telvaro

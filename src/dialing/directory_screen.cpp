// The directory screen: a page of 15 entries under the dial command and the prefixes, and
// the "Dial entry #:" prompt that pages, leaves, dials or hands over to the editor.
#include <optional>
#include <string>

#include "transfer/command_end.h"
#include "console/console.h"
#include "dialing/directory.h"
#include "errors/errors.h"
#include "text/record.h"
#include "transfer/transfer.h"

namespace telvaro {

namespace {

// The path runs from openDirectory through runDirectory, which redraws the page, asks for one
// answer and acts on it until a case returns a LoopEntry. The page number lives in p.dialing, so
// it outlasts a visit and the editor works on the same page. displayPage hides the cursor and
// leaves it hidden, so the ways out that end here show it again.
constexpr int pages = directoryEntries / entriesPerPage;
const std::string heading =
    "   Name" + std::string(29, ' ') + "Phone #   Comm Param  Echo Mesg Strip Pace ";

std::string lastCharacters(std::string_view text, std::size_t count) {
  return std::string(trailingPart(text, count));
}

// `entry` is set only for Dial; the other actions leave it 0.
struct DialAnswer {
  enum Action { Revise, Forward, Back, Exit, Manual, Dial } action = Dial;
  int entry = 0;
  std::string typed;  // without a leading "+" or "-"
  bool plus = false, minus = false;
};

DialAnswer askDialEntry(Program& p) {
  for (;;) {
    DialAnswer a;
    a.typed = askLine(p, 21, 14, 3, true);
    const std::size_t shown = a.typed.size();
    // The sign comes off before the letters are compared, so "+R" acts as "R". The plus is tested
    // first, so "+-5" sets both flags and leaves "5".
    if ((a.plus = a.typed.starts_with('+'))) a.typed.erase(0, 1);
    if ((a.minus = a.typed.starts_with('-'))) a.typed.erase(0, 1);
    static constexpr std::pair<std::string_view, DialAnswer::Action> commands[] = {
        {"R", DialAnswer::Revise}, {"F", DialAnswer::Forward}, {"B", DialAnswer::Back},
        {"X", DialAnswer::Exit},   {"M", DialAnswer::Manual},
    };
    for (const auto& [text, action] : commands)
      if (a.typed == text) {
        a.action = action;
        return a;
      }
    const double value = numericValue(a.typed);
    if (value >= 1 && value <= directoryEntries) {
      a.entry = decimalValue(a.typed);
      return a;
    }
    beep(p);
    // The whole answer, signs included, so that none of it stays beside the next one.
    printAt(p, 21, 14, std::string(shown, ' '));
  }
}

// Back to the terminal after a failure of the directory file, which the trap reported
// below whatever the screen shows.
LoopEntry leaveAfterFailure(Program& p) {
  // The failure message may have left the cursor mid-line, and the closing text needs a line of
  // its own.
  if (p.screen.column() != 1) newLine(p);
  showCursor(p, true);
  printLine(p, proceedText);
  return endCommand(p);
}

// The page and its prompt until the user leaves or an entry is dialled.
LoopEntry runDirectory(Program& p, DirectoryFile& directory) {
  int& page = p.dialing.directoryPage;
  bool revise = false;
  for (;;) {
    // The prompt waits for this next pass so that it opens over the page still on screen.
    // displayPage then rereads the file, which is how a revision becomes visible.
    if (revise) reviseAddPrompt(p, directory);
    revise = false;
    displayPage(p, directory);
    const DialAnswer answer = askDialEntry(p);
    switch (answer.action) {
      case DialAnswer::Revise:
        revise = true;
        break;
      case DialAnswer::Forward:
        // Both directions wrap: with four pages, 4 % 4 + 1 gives 1, and back from 1 gives 4.
        page = page % pages + 1;
        break;
      case DialAnswer::Back:
        page = page == 1 ? pages : page - 1;
        break;
      case DialAnswer::Exit:
        directory.close();
        reopenCaptureFile(p);
        print(p, "\f");
        showCursor(p, true);
        printLine(p, proceedText);
        return returnToTerminal(p);
      case DialAnswer::Manual:
        directory.close();
        reopenCaptureFile(p);
        print(p, "\f");
        showCursor(p, true);
        dialManual(p);
        return returnToTerminal(p);
      case DialAnswer::Dial:
        if (auto next =
                dialEntry(p, directory, answer.entry, answer.typed, answer.plus, answer.minus))
          return *next;
        revise = true;
        break;
    }
  }
}

}  // namespace

// The editor writes its answers straight into this row, so the widths here must match its columns:
// name at 4, number 30, baud rate 47, parity 52, echo 61, messages 66, strip count 71, pacing 75.
std::string pageRow(int entryNumber, const DirectoryEntry& e) {
  std::string row = numberText(entryNumber).substr(entryNumber < 10 ? 0 : 1, 2);
  row += "-" + e.name;
  // The stored number is right-justified, so a longer one loses its beginning here, not its end.
  row += "  " + lastCharacters(e.number, 14);
  row += "   " + e.baudRate + "-" + e.parity + "-" + e.dataBits + "-" + e.stopBits;
  row += "    " + e.echo + "    " + e.messages + "   ";
  row += e.stripCount == 0 ? " N " : numberText(e.stripCount);
  row += "  ";
  row += e.pacingLength == 0 ? "  N" : "p=" + e.pacing;
  return row;
}

void showFieldAt(Program& p, int row, int column, std::string_view text, std::size_t limit) {
  locate(p, row, column);
  showControlText(p, text, limit);
}

// Page 2 gives 15 * 2 - 15 + 1 = 16. The page must be at least 1; the editor also derives its
// accepted range and the entry's row from this.
int firstEntryOfPage(const Program& p) {
  return entriesPerPage * p.dialing.directoryPage - entriesPerPage + 1;
}

void displayPage(Program& p, const DirectoryFile& directory) {
  DialingState& d = p.dialing;
  normalColours(p);
  print(p, "\f");
  showCursor(p, false);
  print(p, "===DIALING DIRECTORY " + numberText(d.directoryPage) + "===");
  // Reading into the dialing state as well as showing it makes a value just changed in the editor
  // current in memory.
  d.dialCommand = directory.sharedValue(2);
  printAt(p, 1, 30, " Modem dialing command = ");
  showFieldAt(p, 1, 55, d.dialCommand, 26);  // what fits up to column 80
  d.longDistancePlus = directory.sharedValue(3);
  printAt(p, 2, 28, "Long distance service +# = ");
  showFieldAt(p, 2, 55, d.longDistancePlus, 24);
  d.longDistanceMinus = directory.sharedValue(4);
  printAt(p, 3, 50, "-# = ");
  showFieldAt(p, 3, 55, d.longDistanceMinus, 24);
  reverseColours(p);
  printAt(p, 4, 1, heading);
  normalColours(p);
  // The entries fill rows 5 to 19, leaving row 20 free for messages.
  const int first = firstEntryOfPage(p);
  for (int i = 0; i < entriesPerPage; ++i)
    showFieldAt(p, 5 + i, 1, pageRow(first + i, directory.entry(first + i)));
  printAt(p, 21, 1, "Dial entry #:             | or...");
  printAt(p, 21, 39, "Enter: R to revise or add to directory");
  printAt(p, 22, 46, "M for manual dialing");
  printAt(p, 23, 42, "F / B to page through directory");
  printAt(p, 24, 46, "X to exit to terminal");
  printAt(p, 25, 27, "| For long distance service, precede entry # with +/-");
}

LoopEntry openDirectory(Program& p) {
  beep(p);
  LoopEntry next;
  // The file object lives inside the trapped body, so it is gone before leaveAfterFailure runs.
  // Only DirectoryEnd is handled here; another resume point is thrown outward.
  const bool ended = trapped(p, Site::None, Resume::DirectoryEnd, [&] {
    DirectoryFile directory(p);
    // Zero means no page has been chosen yet.
    if (p.dialing.directoryPage == 0) p.dialing.directoryPage = 1;
    next = runDirectory(p, directory);
  });
  return ended ? next : leaveAfterFailure(p);
}

}  // namespace telvaro

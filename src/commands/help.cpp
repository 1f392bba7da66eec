// Home: the command summary in a box over the right half of the terminal, columns 39 to
// 78 of rows 1 to 24. The terminal goes on at once; its later text writes over the box.
#include <array>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "console/console.h"

namespace telvaro {

namespace {

constexpr int boxColumn = 39;
constexpr std::size_t boxWidth = 38;  // between the two edges

constexpr std::string_view summaryTitle = "  ===TELVARO III  COMMAND SUMMARY===  ";

// Rows 4 to 23, one line each.
constexpr std::array<std::string_view, 20> summaryLines = {
    "  PrtSc = print screen contents",
    "  ^PgUp = continuous printout",
    "  Alt-R =  Receive a file  (or PgDn)",
    "         (Display avail. disk space)",
    "  Alt-T =  Transmit a file  (or PgUp)",
    " transmit: pacing '=p'  binary '=b'",
    "tran/recv: XMODEM '=x'",
    "  Alt-V =  View file   Alt-Y = delete",
    "  Alt-D =  Dialing directory",
    "  Alt-Q =  redial last number",
    "  Alt-K =  set/clear Func keys (Alt-J)",
    "  Alt-=    set/clear temp Alt keys",
    " Alt-E = Echo toggle  Alt-M = Message",
    " Alt-S = Screendump   Alt-C = Clearsc",
    "  Alt-P =  communications Parameters",
    "  Alt-F =  set program deFaults",
    "  Alt-L =  change Logged drive",
    "  Alt-W =  set margin Width alarm",
    "  Alt-Z =  elapsed time/current call",
    "  Alt-X =  eXit to DOS",
};

// The box has no row left for the break key between its title and its bottom edge, and
// row 25 is the status line's: the bottom edge carries it, exactly 38 characters.
constexpr std::string_view breakLine = "Ctrl-End = send sustained Break signal";
static_assert(breakLine.size() == boxWidth);

std::string repeated(char c) {
  return std::string(boxWidth, c);
}

}  // namespace

LoopEntry showCommandSummary(Program& p) {
  normalColours(p);
  printAt(p, 1, boxColumn, boxLine('\xd5', repeated('\xcd'), boxWidth, '\xb8'));
  printAt(p, 2, boxColumn, boxLine('\xb3', summaryTitle, boxWidth, '\xb3'));
  printAt(p, 3, boxColumn, boxLine('\xc3', repeated('\xc4'), boxWidth, '\xb4'));
  for (std::size_t i = 0; i < summaryLines.size(); ++i)
    printAt(p, 4 + static_cast<int>(i), boxColumn,
            boxLine('\xb3', summaryLines[i], boxWidth, '\xb3'));
  printAt(p, 24, boxColumn, boxLine('\xc0', breakLine, boxWidth, '\xd9'));
  locate(p, p.term.savedRow, p.term.savedColumn);
  return {};
}

}  // namespace telvaro

// The elapsed time of the current call: the start recorded by dialing, and the Alt-Z box
// at rows 1 to 3, columns 39 to 78, drawn over whatever the terminal shows there.
#include <algorithm>
#include <string>

#include "commands/commands.h"
#include "console/console.h"

namespace telvaro {

namespace {

constexpr int minutesPerDay = 24 * 60;
constexpr int boxColumn = 39, boxRight = 78;

std::string edge(char left, char fill, char right) {
  return left + std::string(boxRight - boxColumn - 1, fill) + right;
}

}  // namespace

int elapsedMinutes(std::string_view callStartTime, const std::tm& now) {
  if (callStartTime == "--") return 0;
  const int start =
      60 * decimalValue(callStartTime.substr(0, 2)) +
      decimalValue(callStartTime.substr(std::min<std::size_t>(3, callStartTime.size()), 2));
  const int present = 60 * now.tm_hour + now.tm_min;
  return present < start ? present - start + minutesPerDay : present - start;
}

LoopEntry showElapsedTime(Program& p) {
  const int minutes = elapsedMinutes(p.commands.callStartTime, p.os.clock.localTime());
  normalColours(p);
  printAt(p, 1, boxColumn, edge('\xd5', '\xcd', '\xb8'));
  printAt(p, 2, boxColumn, "\xb3  Elapsed time this call = ");
  highlightColours(p);
  // A figure of four digits would carry the blanks behind it past column 80 into row 3.
  const std::string figure = numberText(minutes) + " min     ";
  print(p, std::string_view(figure).substr(
               0, static_cast<std::size_t>(std::max(0, Screen::columns + 1 - p.screen.column()))));
  normalColours(p);
  printAt(p, 2, boxRight, "\xb3");
  printAt(p, 3, boxColumn, edge('\xc0', '\xcd', '\xd9'));
  locate(p, p.term.savedRow, p.term.savedColumn);
  return {};
}

}  // namespace telvaro

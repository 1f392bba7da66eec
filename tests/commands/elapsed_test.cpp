// Alt-Z: the minutes of the current call, and the box it draws over the terminal.
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "support/scenario.h"

namespace telvaro::test {
namespace {

std::tm timeOfDay(int hour, int minute, int second) {
  std::tm t{};
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// Seconds since the epoch of a local time of day on some day.
std::time_t localAt(int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = 123;
  t.tm_mon = 11;
  t.tm_mday = 22;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

TEST(ElapsedTime, MinutesCountTheMinuteDigitsAcrossMidnight) {
  struct Case {
    const char* start;
    std::tm now;
    int minutes;
  } cases[] = {
      {"--", timeOfDay(12, 0, 0), 0},
      {"23:58:30", timeOfDay(0, 1, 10), 3},
      {"14:05:00", timeOfDay(14, 5, 59), 0},
      {"14:05:00", timeOfDay(14, 6, 0), 1},
      {"10:00:59", timeOfDay(10, 1, 0), 1},
      {"10:00:00", timeOfDay(9, 59, 0), 1439},  // a day on, less a minute
      {"08:30:00", timeOfDay(8, 30, 0), 0},     // a whole day looks like none
  };
  for (const Case& c : cases) EXPECT_EQ(elapsedMinutes(c.start, c.now), c.minutes) << c.start;
}

std::string boxRow2(std::string_view figure) {
  std::string row =
      std::string(38, 'b') + "\xb3  Elapsed time this call = " + std::string(figure) + " min     ";
  row.resize(77, ' ');
  return row + "\xb3";
}

TEST(ElapsedTime, BoxOverTheTerminalText) {
  struct Case {
    const char* start;  // callStartTime
    std::time_t now;
    std::string figure;
    const char* columns79and80;  // the blanks after a long figure reach them
  } cases[] = {
      {"--", localAt(12, 0, 0), " 0 ", "bb"},
      {"23:58:30", localAt(0, 1, 10), " 3 ", "bb"},
      {"00:00:00", localAt(23, 59, 30), " 1439 ", "  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    Scenario s;
    s.clock.startTime = c.now;
    s.startTerminal();
    s.at(3, [&] { s.program.commands.callStartTime = c.start; });
    std::string text = "\f";
    for (int r = 0; r < 4; ++r) text += std::string(80, static_cast<char>('a' + r));
    s.remote(4, text);
    s.press(10, key::altZ);
    s.run();
    EXPECT_EQ(s.row(1), std::string(38, 'a') + "\xd5" + std::string(38, '\xcd') + "\xb8" + "aa");
    EXPECT_EQ(s.program.screen.rowText(2).substr(0, 78), boxRow2(c.figure));
    EXPECT_EQ(s.program.screen.rowText(2).substr(78), c.columns79and80);
    // Nothing runs on into row 3.
    EXPECT_EQ(s.row(3), std::string(38, 'c') + "\xc0" + std::string(38, '\xcd') + "\xd9" + "cc");
    EXPECT_EQ(s.program.screen.cell(2, 66).attr, 0x07);
    EXPECT_EQ(s.program.screen.cell(2, 67).attr, 0x0f) << "the figure highlighted";
    EXPECT_EQ(s.program.screen.cell(2, 77).attr, 0x0f);
    EXPECT_EQ(s.program.screen.cell(2, 78).attr, 0x07);
    EXPECT_EQ(s.row(4), std::string(80, 'd'));
    EXPECT_EQ(s.program.screen.row(), 5) << "the cursor back where it was";
    EXPECT_EQ(s.program.screen.column(), 1);
    EXPECT_EQ(s.beeps(), 0);
  }
}

}  // namespace
}  // namespace telvaro::test

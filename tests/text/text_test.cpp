// The text helpers of the range checks and the clock texts.
#include "text/text.h"

#include <gtest/gtest.h>

namespace telvaro {
namespace {

// Reading ends at the first character that cannot continue the number, so "1.2.3" gives 1.2, and
// text without a number at its start gives 0.
TEST(Text, NumericValueKeepsTheFraction) {
  const std::pair<const char*, double> cases[] = {
      {"", 0},     {"R", 0},   {".6", 0.6}, {"0.5", 0.5},   {"60.4", 60.4},
      {" 12", 12}, {"-5", -5}, {"+-5", 0},  {"1.2.3", 1.2}, {"7x", 7},
  };
  for (const auto& [text, expected] : cases) EXPECT_DOUBLE_EQ(numericValue(text), expected) << text;
}

TEST(Text, TimeOfDayHasTwoDigitsEach) {
  std::tm t{};
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  EXPECT_EQ(timeOfDayText(t), "09:05:07");
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 59;
  EXPECT_EQ(timeOfDayText(t), "23:59:59");
}

// tm_mon counts from 0 and tm_year from 1900, so month 0 prints as 01 and year 126 as 2026.
TEST(Text, DateIsMonthDayYear) {
  std::tm t{};
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_year = 84;
  EXPECT_EQ(dateText(t), "01-05-1984");
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_year = 126;
  EXPECT_EQ(dateText(t), "12-31-2026");
}

}  // namespace
}  // namespace telvaro

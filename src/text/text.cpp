/*
 * Changes or ignores letter case, reads numbers from text, and formats numbers, dates and times.
 * Case work goes character by character through the header's upperCase and lowerCase. Both number
 * readers stop at the first character that does not fit and report no error, so "12AB" reads as
 * 12.
 */
#include "text/text.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace telvaro {

void toUpperCase(std::string& text) {
  for (char& c : text) c = upperCase(c);
}

std::string upperCased(std::string_view text) {
  std::string out(text);
  toUpperCase(out);
  return out;
}

std::string lowerCased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerCase(c);
  return out;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upperCase(x) == upperCase(y);
         });
}

// Like a BASIC VAL: optional sign, digits, an optional fraction that only rounds (half
// away from zero). No exponent or radix prefixes.
int decimalValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long magnitude = 0;
  // Clamping after each digit keeps the next multiplication by 10 within long long, however many
  // digits follow.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    magnitude = std::min<long long>(magnitude * 10 + (text[i] - '0'), INT_MAX);
  // Only the first decimal digit counts: "2.5" gives 3, "2.49" gives 2, and "-2.5" gives -3
  // because the sign is applied last.
  if (i + 1 < text.size() && text[i] == '.' && text[i + 1] >= '5' && text[i + 1] <= '9')
    magnitude = std::min<long long>(magnitude + 1, INT_MAX);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

double numericValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  double value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + (text[i] - '0');
  // The loop condition steps over the point, then over each digit: "1.25" adds 2 * 0.1, then 5 *
  // 0.01.
  if (i < text.size() && text[i] == '.')
    for (double scale = 0.1; ++i < text.size() && text[i] >= '0' && text[i] <= '9'; scale /= 10)
      value += (text[i] - '0') * scale;
  return negative ? -value : value;
}

std::string timeOfDayText(const std::tm& time) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.tm_hour % 100, time.tm_min % 100,
                time.tm_sec % 100);
  return text;
}

std::string dateText(const std::tm& time) {
  char text[16];
  // tm_mon counts from 0 and tm_year from 1900, so 0 and 85 print as 01 and 1985.
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", (time.tm_mon + 1) % 100, time.tm_mday % 100,
                (time.tm_year + 1900) % 10000);
  return text;
}

std::string numberText(long long value) {
  // Negated as unsigned, so the most negative value has digits too.
  const unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
  return (value < 0 ? "-" : " ") + std::to_string(magnitude) + " ";
}

std::string padded(std::string_view text, std::size_t width) {
  // substr has already cut longer text, so resize only adds blanks: at width 4, "ABCDE" gives
  // "ABCD" and "AB" gains two.
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}


}  // namespace telvaro

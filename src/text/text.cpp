#include "text/text.h"

#include <algorithm>
#include <climits>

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
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    magnitude = std::min<long long>(magnitude * 10 + (text[i] - '0'), INT_MAX);
  if (i + 1 < text.size() && text[i] == '.' && text[i + 1] >= '5' && text[i + 1] <= '9')
    magnitude = std::min<long long>(magnitude + 1, INT_MAX);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

std::string numberText(long long value) {
  // Negated as unsigned, so the most negative value has digits too.
  const unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
  return (value < 0 ? "-" : " ") + std::to_string(magnitude) + " ";
}

std::string padded(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

}  // namespace telvaro

// Text helpers every folder shares, the platform included. Texts are byte strings of code
// page 437 characters; only the letters a to z (codes 97 to 122) have a case here, so
// letters above code 127 are never changed.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace telvaro {

constexpr char upperCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char lowerCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// In place: a to z become A to Z, every other character stays.
void toUpperCase(std::string& text);
std::string upperCased(std::string_view text);
std::string lowerCased(std::string_view text);
bool sameIgnoringCase(std::string_view a, std::string_view b);

// The number a text begins with (leading blanks skipped, an optional sign, digits and a
// fraction that only rounds), 0 when it begins with none. Saturates at the int range.
int decimalValue(std::string_view text);
// The same number with its fraction, for range checks made before rounding (".6" lies
// below 1 though it rounds to 1).
double numericValue(std::string_view text);

// A number in the usual format: a blank in place of a plus sign (or "-"), the digits,
// a blank ("7" prints as " 7 ").
std::string numberText(long long value);

// A time of day as hh:mm:ss (24-hour), and a date as mm-dd-yyyy.
std::string timeOfDayText(const std::tm& time);
std::string dateText(const std::tm& time);

// The text cut to `width` characters or padded with blanks up to it.
std::string padded(std::string_view text, std::size_t width);

}  // namespace telvaro

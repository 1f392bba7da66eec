#include "platform/dos_names.h"

#include <algorithm>
#include <string>

#include "platform/failure.h"
#include "text/text.h"

namespace telvaro {

namespace {

// The characters DOS allows in a name besides the dot: letters, digits and its
// punctuation. Everything else, blanks, separators, wild cards (a capture into "*.TXT"
// would create that very file), control characters and bytes beyond ASCII, is no name.
bool dosNameCharacter(char c) {
  static constexpr std::string_view punctuation = "!#$%&'()-@^_`{}~";
  return isDriveLetter(c) || (c >= '0' && c <= '9') || punctuation.find(c) != punctuation.npos;
}

// A pattern field ("A*", "?") as the fixed-width field DOS compares: "*" becomes "?" up to
// the end, blanks pad it, anything past the width is dropped.
std::string patternField(std::string_view pattern, std::size_t width) {
  std::string field;
  for (char c : pattern) {
    if (field.size() == width) break;
    if (c == '*') {
      field.resize(width, '?');
      break;
    }
    field += upperCase(c);
  }
  field.resize(width, ' ');
  return field;
}

bool fieldMatches(std::string_view pattern, std::string_view name, std::size_t width) {
  const std::string wanted = patternField(pattern, width);
  const std::string have = padded(name, width);
  for (std::size_t i = 0; i < width; ++i)
    if (wanted[i] != '?' && wanted[i] != have[i]) return false;
  return true;
}

}  // namespace

bool isDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string fittedDosName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension = dot == name.npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || !std::all_of(base.begin(), base.end(), dosNameCharacter) ||
      !std::all_of(extension.begin(), extension.end(), dosNameCharacter))
    return {};
  std::string fitted(base.substr(0, 8));
  if (!extension.empty()) fitted += "." + std::string(extension.substr(0, 3));
  return fitted;
}

DosName splitName(std::string_view name) {
  DosName dos{{}, {}};
  std::string_view file = name;
  if (name.size() >= 2 && name[1] == ':' && isDriveLetter(name[0])) {
    dos.drive = name.substr(0, 2);
    file.remove_prefix(2);
  }
  dos.file = fittedDosName(file);
  if (dos.file.empty()) fail(code::badFileName, "file name " + std::string(name));
  return dos;
}

bool validDosName(std::string_view name, ListedFile& parts) {
  if (fittedDosName(name) != name) return false;
  const std::size_t dot = name.find('.');
  parts = {upperCased(name.substr(0, dot)),
           upperCased(dot == name.npos ? std::string_view() : name.substr(dot + 1))};
  return true;
}

bool matchesDosPattern(std::string_view pattern, const ListedFile& file) {
  const std::size_t dot = pattern.find('.');
  const std::string_view base = pattern.substr(0, dot);
  const std::string_view extension = dot == pattern.npos ? "" : pattern.substr(dot + 1);
  return fieldMatches(base, file.name, 8) && fieldMatches(extension, file.extension, 3);
}

}  // namespace telvaro

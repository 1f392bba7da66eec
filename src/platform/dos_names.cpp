#include "platform/dos_names.h"

#include <algorithm>
#include <string>

#include "platform/failure.h"
#include "text/text.h"

namespace telvaro {

namespace {

// A character no file name holds: a path separator, the drive colon, a wild card (a
// capture into "*.TXT" would create that very file), a control character, or a byte
// beyond ASCII (names are ASCII on the host, as the listing shows them).
bool refusedInName(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code < 32 || code >= 127 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?';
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

DosName splitName(std::string_view name) {
  DosName dos{{}, name};
  if (name.size() >= 2 && name[1] == ':' && isDriveLetter(name[0]))
    dos = {name.substr(0, 2), name.substr(2)};
  const std::string_view f = dos.file;
  if (f.empty() || f == "." || f.find("..") != f.npos ||
      std::any_of(f.begin(), f.end(), refusedInName))
    fail(code::badFileName, "file name " + std::string(name));
  return dos;
}

// A name DOS could hold: 1 to 8 characters, optionally a dot and 1 to 3 more, of the
// characters DOS allows in names (no blanks, nothing beyond ASCII).
bool validDosName(std::string_view name, ListedFile& parts) {
  static constexpr std::string_view punctuation = "!#$%&'()-@^_`{}~";
  const std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view extension = dot == name.npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  if (dot != name.npos && extension.empty()) return false;
  for (std::string_view part : {base, extension})
    for (char c : part) {
      const bool letterOrDigit = isDriveLetter(c) || (c >= '0' && c <= '9');
      if (!letterOrDigit && punctuation.find(c) == punctuation.npos) return false;
    }
  parts = {upperCased(base), upperCased(extension)};
  return true;
}

bool matchesDosPattern(std::string_view pattern, const ListedFile& file) {
  const std::size_t dot = pattern.find('.');
  const std::string_view base = pattern.substr(0, dot);
  const std::string_view extension = dot == pattern.npos ? "" : pattern.substr(dot + 1);
  return fieldMatches(base, file.name, 8) && fieldMatches(extension, file.extension, 3);
}

}  // namespace telvaro

// The rules of DOS names: a name is an optional drive ("A:" to "Z:", either case) and one
// file name, never a host path; a listing shows the 8.3 names, matched against a DOS
// pattern field by field.
#pragma once

#include <string>
#include <string_view>

namespace telvaro {

// One entry of a directory listing: the upper-cased 8.3 name in its two parts.
struct ListedFile {
  std::string name;       // 1 to 8 characters
  std::string extension;  // 0 to 3 characters
  bool operator==(const ListedFile&) const = default;
};

// A name taken apart.
struct DosName {
  std::string_view drive;  // "" or a letter and ":"
  std::string file;        // as DOS holds it: cut to 8.3
};

bool isDriveLetter(char c);
// The name DOS makes of `name`: a name longer than eight characters or an extension longer
// than three is cut to fit, and a dot with nothing after it goes ("ABC." is ABC). Empty
// when DOS has no such name: nothing before the dot, a second dot, or a character it
// refuses (a blank, a separator, a wild card, a control character, a byte beyond ASCII).
// What the listing shows and what a typed name creates are the same names.
std::string fittedDosName(std::string_view name);
// The drive and the file name of a name, cut to 8.3; failure 64 for a name DOS has not.
DosName splitName(std::string_view name);
// A host file name DOS holds as it is, upper-cased into its two parts; false for any other.
bool validDosName(std::string_view name, ListedFile& parts);
// The DOS pattern test of Disk::list, for an upper-cased name and extension.
bool matchesDosPattern(std::string_view pattern, const ListedFile& file);

}  // namespace telvaro

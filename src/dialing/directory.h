// Inside the dialing folder: the open directory file and the steps of its screens, which
// the page screen, dialing and the editor hand over to one another.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "program/loop_entry.h"
#include "dialing/dialing.h"
#include "platform/disk.h"

namespace telvaro {

struct Program;

// telvaro.dir open for records, on a handle of its own (a capture file stays open meanwhile).
// Opening rebuilds a file that lacks the marker: a file with anything in it is copied to
// telvaro.bak first, and the new file replaces it in one rename. Records beyond the end of
// a short file read as a new file holds them, and writing past the end fills the records
// between in the same way, so a hole never reads as zero bytes. Each write is whole or
// absent, a kill at any moment included: a record in place, anything larger through a
// new file renamed over the old one. A file that is there is opened for reading only until
// the first write, so a write-protected disk fails only a revision. Every failure is
// stamped Site::DirectoryFile.
class DirectoryFile {
 public:
  explicit DirectoryFile(Program& p);

  // Record n (1 to 64), 128 bytes.
  std::string record(int n) const;
  void write(int n, std::string_view record);
  DirectoryEntry entry(int number) const { return decodeEntry(record(number + 4)); }
  std::string sharedValue(int n) const { return sharedValueOf(record(n)); }
  // The header, records 2 to 4 from the values in memory ("ATDT" when the dial command
  // is empty), and blank entries `from` to `through` (none when from > through).
  void initialize(int from, int through);
  void close();

 private:
  std::string template_(int n) const;
  void rebuild();
  void writeRecords(const std::vector<std::pair<int, std::string>>& records);
  // The file replaced by new contents, and open again.
  void replaceWith(std::string_view contents);
  // The handle for reading swapped for one that writes in place.
  void openForWriting();

  Program& p_;
  DiskFile file_;
  bool writable_ = false;
};

// A stored text from (row, column), one cell a character: a control code in it shows
// highlighted and never moves the cursor, a carriage return as the "C/R subst." it was
// typed as. At most `limit` characters.
void showFieldAt(Program& p, int row, int column, std::string_view text,
                 std::size_t limit = std::string_view::npos);

// The page of directoryPage: records 2 to 4 read into memory, 15 entries, the prompts.
void displayPage(Program& p, const DirectoryFile& directory);
// The first and the last entry of the page shown.
int firstEntryOfPage(const Program& p);

// Dials entry n with its parameters; nothing when the entry was refused (the trap has
// reported it and the revise prompt comes next).
std::optional<LoopEntry> dialEntry(Program& p, DirectoryFile& directory, int n,
                                   const std::string& typed, bool plus, bool minus);
// "M": asks for a number and dials it with the default parameters.
void dialManual(Program& p);

// "R": the revise/add prompt and what it leads to; the page is redisplayed after it.
void reviseAddPrompt(Program& p, DirectoryFile& directory);

}  // namespace telvaro

// Files named the reference machine's way ("A:NEWS.TXT", "telvaro.def") on the host file
// system. A name is a DOS name: up to eight letters, digits or DOS's punctuation, and an
// extension of up to three after a dot; a longer name or extension is cut to fit
// (LONGERNAME.TEXT is LONGERNA.TEX, "ABC." is ABC), as DOS did, and anything else (a
// blank, a separator, a wild card, a control character, a byte beyond ASCII, a second
// dot) is 64, so every file made under a name is one the listing shows. A drive letter
// binds through dosdevices/<letter>: in the working directory, and without a binding means
// the working directory itself. Existing files are found regardless of case; new files get
// the name as given. Host errors become failure codes: missing 53, bad name 64, no handle
// 67, read-only or permission 70, a drive binding that leads nowhere 71, EIO 72, ENOSPC or
// EFBIG 61, reading past the end 62, record 0 63.
//
// Nothing here blocks on what a name leads to: a FIFO or socket holds no data file and
// reads as empty, and a character device (through a symlink, say) is read and written
// without waiting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "platform/posix_fd.h"

namespace telvaro {

enum class FileMode : std::uint8_t {
  Read,         // the file must exist
  Append,       // created when missing; every write goes to the end
  Records,      // random access by record number; created empty when missing
  AppendWhole,  // as Append, for appendWhole: a missing file is there only with its first block
  // Records into a new empty file under a hidden name beside the named one, which stays as
  // it was until commit() puts the new file in its place. Closed uncommitted, the new file
  // takes the name only where no file had it at the open; otherwise it goes.
  NewRecords,
};

// A file made under a hidden temporary name beside the one it is for (".NAME.~PID.N"),
// removed when it goes unless it was given that name.
class TemporaryName {
 public:
  TemporaryName() = default;
  // `kept`: the file stays under its hidden name when it goes (a part received, kept for
  // the run that resumes it).
  TemporaryName(std::filesystem::path temporary, std::filesystem::path target, bool kept = false);
  TemporaryName(TemporaryName&& other) noexcept;
  TemporaryName& operator=(TemporaryName&& other) noexcept;
  ~TemporaryName() { drop(); }

  bool pending() const { return !temporary_.empty(); }
  // The file takes its name: over the file there when `replacing`, otherwise only where
  // none is (58 when one is).
  void place(bool replacing, std::string_view name);

 private:
  void drop();

  std::filesystem::path temporary_, target_;
  bool kept_ = false;
};

// An open file, closed when it goes (quietly) or by close() (which reports a late write
// error). Default-constructed it is closed; operations on a closed file fail with 52.
class DiskFile {
 public:
  DiskFile() = default;
  DiskFile(UniqueFd fd, std::string name, bool holdsData, bool appending = false,
           std::filesystem::path path = {}, TemporaryName unplaced = {}, bool placeOnClose = false);
  DiskFile(DiskFile&&) noexcept = default;
  DiskFile& operator=(DiskFile&&) noexcept = default;

  bool isOpen() const { return fd_.valid(); }
  // The name it was opened with ("A:NEWS.TXT"); empty while closed.
  const std::string& name() const { return name_; }

  std::uintmax_t size() const;
  // Both open on the same host file, whatever names they were opened with.
  bool sameFileAs(const DiskFile& other) const;
  // Up to `count` bytes from a byte offset; fewer at the end of the file.
  std::string read(std::uintmax_t offset, std::size_t count) const;
  // Record n (from 1) of 128 bytes; at the end of the file fewer, or none.
  std::string readRecord(std::uintmax_t n) const;
  // Record n (from 1); `record` is cut or padded with blanks to 128 bytes. A record past
  // the end that fails halfway (a full disk) is cut off again: the file keeps a length of
  // whole records.
  void writeRecord(std::uintmax_t n, std::string_view record) const;
  // `data` exactly as it is at a byte offset; a write past the end that fails halfway is
  // cut off again at the offset, as a record is.
  void writeAt(std::uintmax_t offset, std::string_view data) const;
  // The file cut to `length` bytes.
  void cut(std::uintmax_t length) const;
  // The modification time, in seconds since 1970 (a received file keeps its sender's).
  void setModified(std::int64_t seconds) const;
  // Writes at the end of the file.
  void append(std::string_view data) const;
  // Writes at the end of the file, all or nothing: what a write that fails halfway (a
  // full disk) put in is cut off again before the failure goes on. A kill halfway is
  // undone by the next start's cleanUpAfterKilledRuns: while the block goes in, a hidden
  // mark beside the file (".NAME.+PID.N") holds its length before and after. A file
  // opened AppendWhole that was missing gets its name with its first block.
  void appendWhole(std::string_view data);
  // A NewRecords file, synced, takes the name over the file there. Nothing for others.
  void commit();
  void close();

 private:
  UniqueFd fd_;
  std::string name_;
  bool holdsData_ = true;       // false for a FIFO or socket
  bool appending_ = false;      // opened for appending: every write goes to the end
  std::filesystem::path path_;  // where it is on the host, for the mark of appendWhole
  TemporaryName unplaced_;      // a new file of AppendWhole until its first block, of NewRecords
                                // until commit
  bool placeOnClose_ = false;   // NewRecords where no file was: closed, it takes the name
};

// A file that takes the place of a name whole: written under a temporary name beside the
// file it replaces, then synced and renamed over it by commit(). Until then the old file is
// as it was, and dropped uncommitted (a failure, a kill) the new one never takes its place.
// A character device has nothing to replace: it is written in place.
class Replacement {
 public:
  void write(std::string_view data) const;
  void commit();

 private:
  friend class Disk;
  Replacement(UniqueFd fd, std::string name, std::filesystem::path folder, TemporaryName file)
      : fd_(std::move(fd)),
        name_(std::move(name)),
        folder_(std::move(folder)),
        file_(std::move(file)) {}

  UniqueFd fd_;
  std::string name_;
  std::filesystem::path folder_;  // synced once the new file has its name
  TemporaryName file_;            // none: written in place
};

class Disk {
 public:
  explicit Disk(std::filesystem::path workingDirectory);

  const std::filesystem::path& workingDirectory() const { return root_; }

  // The host path a name stands for (the existing file of any case, if there is one).
  std::filesystem::path resolve(std::string_view name) const;

  DiskFile open(std::string_view name, FileMode mode) const;

  bool exists(std::string_view name) const;
  // Nothing at all is there: no file of any kind, or a symlink that leads nowhere.
  bool missing(std::string_view name) const;
  std::uintmax_t size(std::string_view name) const;
  // The modification time, in seconds since 1970. Missing: 53.
  std::int64_t modified(std::string_view name) const;

  // The whole file. Missing: 53.
  std::string readAll(std::string_view name) const;
  // Up to `count` bytes from a byte offset; fewer at the end of the file. Missing: 53.
  std::string readAt(std::string_view name, std::uintmax_t offset, std::size_t count) const;
  // Replaces the file through a new file renamed over the old one, so a crash or a full
  // disk leaves the old file or the new one, never neither and never half of one. A
  // symlink to a regular file, or one that leads nowhere, has its target written; a
  // character device is written in place; a FIFO or socket of that name is replaced by
  // the file.
  void writeAll(std::string_view name, std::string_view data) const;
  // The same, for contents written a piece at a time.
  Replacement replace(std::string_view name) const;
  void append(std::string_view name, std::string_view data) const;
  // Writes at a byte offset, creating the file when missing (for record files).
  void writeAt(std::string_view name, std::uintmax_t offset, std::string_view data) const;
  void remove(std::string_view name) const;
  void rename(std::string_view from, std::string_view to) const;

  // The regular files of a drive whose upper-cased 8.3 names match a DOS pattern
  // ("A:*.TXT", "B:?.?", "NEWS.TXT"; an empty name is "*.*"): "*" fills the rest of the
  // name or of the extension, "?" matches any one character or none at the end. Names
  // that are not valid 8.3 names (dot files, long or non-ASCII names) are never listed.
  // Sorted by name, then extension.
  std::vector<ListedFile> list(std::string_view pattern) const;
  // A file received in part, for a transfer that resumes: a hidden file beside `name`
  // (".NAME.EXT.partial-SIZE", for a file of `size` bytes in all), created empty when
  // missing and kept as it is (never a half file under the name) when it is closed
  // uncommitted; commit() gives it the name. Opened for records at any offset.
  DiskFile openPartial(std::string_view name, std::int64_t size) const;

  // Free bytes of a drive ("A:", "b:", "" for the working directory).
  std::uintmax_t freeSpace(std::string_view drive) const;

  // What an earlier run killed halfway left, in the working directory and in every drive
  // folder: its temporaries are removed, and a block that appendWhole had not finished is
  // cut off again. Those of programs still running are kept.
  void cleanUpAfterKilledRuns() const;

  // The host directory a drive letter ("A:", "b:", "" for the current) stands for.
  std::filesystem::path driveDirectory(std::string_view drive) const;

 private:
  std::filesystem::path root_;
};

// Maps an errno value to a failure code (53, 61, 64, 67, 70, 71, 72; others 72).
int failureCodeForErrno(int error);

}  // namespace telvaro

// Files named the reference machine's way ("A:NEWS.TXT", "telvaro.def") on the host file
// system. A drive letter binds through dosdevices/<letter>: in the working directory, and
// without a binding means the working directory itself. Existing files are found
// regardless of case; new files get the name as given. Host errors become failure codes:
// missing 53, bad name 64, no handle 67, read-only or permission 70, a drive binding that
// leads nowhere 71, EIO 72, ENOSPC or EFBIG 61, reading past the end 62.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace telvaro {

class Disk {
 public:
  explicit Disk(std::filesystem::path workingDirectory);

  const std::filesystem::path& workingDirectory() const { return root_; }

  // The host path a name stands for (the existing file of any case, if there is one).
  std::filesystem::path resolve(std::string_view name) const;

  bool exists(std::string_view name) const;
  std::uintmax_t size(std::string_view name) const;

  // The whole file. Missing: 53.
  std::string readAll(std::string_view name) const;
  // Up to `count` bytes from a byte offset; fewer at the end of the file. Missing: 53.
  std::string readAt(std::string_view name, std::uintmax_t offset, std::size_t count) const;
  // Replaces the file through a new file renamed over the old one, so a crash or a full
  // disk never leaves it truncated.
  void writeAll(std::string_view name, std::string_view data) const;
  void append(std::string_view name, std::string_view data) const;
  // Writes at a byte offset, creating the file when missing (for record files).
  void writeAt(std::string_view name, std::uintmax_t offset, std::string_view data) const;
  void remove(std::string_view name) const;
  void rename(std::string_view from, std::string_view to) const;

  // The host directory a drive letter ("A:", "b:", "" for the current) stands for.
  std::filesystem::path driveDirectory(std::string_view drive) const;

 private:
  std::filesystem::path root_;
};

// Maps an errno value to a failure code (53, 61, 64, 67, 70, 71, 72; others 72).
int failureCodeForErrno(int error);

}  // namespace telvaro

// Files under their DOS names on the host. A name is an optional drive ("A:" to "Z:", either
// case) and one file name; it is never a host path: separators, "." and ".." are refused
// with 64, so a setting or a typed name cannot reach outside the drive's directory.
#include "platform/disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "errors/failure.h"
#include "platform/posix_fd.h"

namespace telvaro {

namespace fs = std::filesystem;

namespace {


[[noreturn]] void failWithErrno(int error, std::string_view operation, std::string_view name) {
  fail(failureCodeForErrno(error), std::string(operation) + " " + std::string(name));
}

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

struct DosName {
  std::string_view drive;  // "" or a letter and ":"
  std::string_view file;
};

bool isDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

DosName splitName(std::string_view name) {
  DosName dos{{}, name};
  if (name.size() >= 2 && name[1] == ':' && isDriveLetter(name[0]))
    dos = {name.substr(0, 2), name.substr(2)};
  const std::string_view f = dos.file;
  if (f.empty() || f == "." || f.find("..") != f.npos ||
      f.find_first_of(std::string_view("/\\:\0", 4)) != f.npos)
    fail(code::badFileName, "file name " + std::string(name));
  return dos;
}

bool lstatOk(const fs::path& path, struct stat& st) {
  return ::lstat(path.c_str(), &st) == 0;
}

int openFile(const fs::path& path, int flags, std::string_view name) {
  const int fd = retryEintr([&] { return ::open(path.c_str(), flags | O_CLOEXEC, 0666); });
  if (fd < 0) failWithErrno(errno, "open", name);
  return fd;
}

// Opens for reading; a directory is not a file.
int openForReading(const fs::path& path, std::string_view name) {
  UniqueFd fd(openFile(path, O_RDONLY, name));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) failWithErrno(errno, "stat", name);
  if (S_ISDIR(st.st_mode)) failWithErrno(EISDIR, "open", name);
  return fd.release();
}

void writeFully(int fd, std::string_view data, std::uintmax_t offset, bool positioned,
                std::string_view name) {
  while (!data.empty()) {
    const ssize_t n = retryEintr([&] {
      return positioned ? ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset))
                        : ::write(fd, data.data(), data.size());
    });
    if (n < 0) failWithErrno(errno, "write", name);
    if (n == 0) failWithErrno(ENOSPC, "write", name);
    data.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uintmax_t>(n);
  }
}

std::string readFrom(int fd, std::uintmax_t offset, std::size_t count, std::string_view name) {
  std::string data;
  char buffer[65536];
  while (data.size() < count) {
    const std::size_t want = std::min(sizeof buffer, count - data.size());
    const ssize_t n = retryEintr(
        [&] { return ::pread(fd, buffer, want, static_cast<off_t>(offset + data.size())); });
    if (n < 0) failWithErrno(errno, "read", name);
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

// The temporary file of an atomic replace; removed unless it was renamed into place.
struct TemporaryFile {
  fs::path path;
  bool placed = false;
  ~TemporaryFile() {
    if (!path.empty() && !placed) ::unlink(path.c_str());
  }
};

int createTemporary(const fs::path& target, TemporaryFile& temp, std::string_view name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0;; ++attempt) {
    fs::path candidate =
        target.parent_path() / ("." + target.filename().string() + ".~" +
                                std::to_string(::getpid()) + "." + std::to_string(counter++));
    const int fd = retryEintr(
        [&] { return ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
    if (fd >= 0) {
      temp.path = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST || attempt >= 100) failWithErrno(errno, "create", name);
  }
}

}  // namespace

int failureCodeForErrno(int error) {
  struct Mapping {
    int error, failureCode;
  };
  static constexpr Mapping table[] = {
      {EROFS, code::diskWriteProtect},   {EACCES, code::diskWriteProtect},
      {EPERM, code::diskWriteProtect},   {ENOENT, code::fileNotFound},
      {ENOTDIR, code::fileNotFound},     {EISDIR, code::fileNotFound},
      {ENOSPC, code::diskFull},          {EFBIG, code::diskFull},
      {EDQUOT, code::diskFull},          {EMFILE, code::tooManyFiles},
      {ENFILE, code::tooManyFiles},      {ENAMETOOLONG, code::badFileName},
      {EINVAL, code::badFileName},       {EXDEV, code::badFileName},
      {EEXIST, code::fileAlreadyExists}, {EBADF, code::badFileNumber},
      {EIO, code::diskMediaError},
  };
  for (const Mapping& m : table)
    if (m.error == error) return m.failureCode;
  return code::diskMediaError;
}

Disk::Disk(fs::path workingDirectory) : root_(std::move(workingDirectory)) {}

fs::path Disk::driveDirectory(std::string_view drive) const {
  if (drive.empty()) return root_;
  if (drive.size() != 2 || drive[1] != ':' || !isDriveLetter(drive[0]))
    fail(code::badFileName, "drive " + std::string(drive));
  const fs::path binding = root_ / "dosdevices" / std::string{lowerAscii(drive[0]), ':'};
  struct stat st {};
  if (!lstatOk(binding, st)) return root_;
  if (::stat(binding.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    fail(code::diskNotReady, "drive " + std::string(drive));
  return binding;
}

fs::path Disk::resolve(std::string_view name) const {
  const DosName dos = splitName(name);
  const fs::path directory = driveDirectory(dos.drive);
  fs::path given = directory / std::string(dos.file);
  struct stat st {};
  if (lstatOk(given, st)) return given;
  // Pick the first match in name order so that two files differing only in case resolve
  // the same way every time.
  std::error_code ec;
  fs::path found;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path candidate = it->path();
    if (sameIgnoringCase(candidate.filename().string(), dos.file) &&
        (found.empty() || candidate < found))
      found = candidate;
  }
  if (ec) failWithErrno(ec.value(), "search", name);
  return found.empty() ? given : found;
}

bool Disk::exists(std::string_view name) const {
  struct stat st {};
  return ::stat(resolve(name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::uintmax_t Disk::size(std::string_view name) const {
  struct stat st {};
  if (::stat(resolve(name).c_str(), &st) != 0) failWithErrno(errno, "stat", name);
  if (S_ISDIR(st.st_mode)) failWithErrno(EISDIR, "stat", name);
  return static_cast<std::uintmax_t>(st.st_size);
}

std::string Disk::readAll(std::string_view name) const {
  return readAt(name, 0, static_cast<std::size_t>(-1));
}

std::string Disk::readAt(std::string_view name, std::uintmax_t offset, std::size_t count) const {
  UniqueFd fd(openForReading(resolve(name), name));
  return readFrom(fd.get(), offset, count, name);
}

void Disk::writeAll(std::string_view name, std::string_view data) const {
  fs::path target = resolve(name);
  struct stat st {};
  const bool existed = ::stat(target.c_str(), &st) == 0;
  // A device or FIFO (through a symlink, say) is written in place: there is nothing to
  // replace atomically, and its directory is not ours to put a temporary file in.
  if (existed && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    UniqueFd fd(openFile(target, O_WRONLY | O_TRUNC, name));
    writeFully(fd.get(), data, 0, false, name);
    return;
  }
  // Replace what a symlink points at, not the link itself.
  std::error_code ec;
  if (existed && fs::is_symlink(target, ec)) {
    fs::path real = fs::canonical(target, ec);
    if (!ec) target = std::move(real);
  }
  TemporaryFile temp;
  UniqueFd fd(createTemporary(target, temp, name));
  writeFully(fd.get(), data, 0, false, name);
  if (existed) ::fchmod(fd.get(), st.st_mode & 07777);
  if (retryEintr([&] { return ::fsync(fd.get()); }) != 0) failWithErrno(errno, "sync", name);
  if (fd.closeNow() != 0) failWithErrno(errno, "close", name);
  if (::rename(temp.path.c_str(), target.c_str()) != 0) failWithErrno(errno, "replace", name);
  temp.placed = true;
  // The rename reaches the disk with its directory; best effort.
  UniqueFd directory(
      ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) retryEintr([&] { return ::fsync(directory.get()); });
}

void Disk::append(std::string_view name, std::string_view data) const {
  UniqueFd fd(openFile(resolve(name), O_WRONLY | O_APPEND | O_CREAT, name));
  writeFully(fd.get(), data, 0, false, name);
}

void Disk::writeAt(std::string_view name, std::uintmax_t offset, std::string_view data) const {
  UniqueFd fd(openFile(resolve(name), O_WRONLY | O_CREAT, name));
  writeFully(fd.get(), data, offset, true, name);
}

void Disk::remove(std::string_view name) const {
  const fs::path path = resolve(name);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) failWithErrno(EISDIR, "delete", name);
  if (::unlink(path.c_str()) != 0) failWithErrno(errno, "delete", name);
}

void Disk::rename(std::string_view from, std::string_view to) const {
  const fs::path source = resolve(from);
  struct stat st {};
  if (!lstatOk(source, st)) failWithErrno(ENOENT, "rename", from);
  const DosName dos = splitName(to);
  const fs::path target = resolve(to);
  // Onto another existing file: refused. Onto itself in another case: the case changes.
  std::error_code ec;
  if (lstatOk(target, st) && !fs::equivalent(source, target, ec))
    failWithErrno(EEXIST, "rename", to);
  const fs::path given = driveDirectory(dos.drive) / std::string(dos.file);
  if (::rename(source.c_str(), given.c_str()) != 0) failWithErrno(errno, "rename", from);
}

}  // namespace telvaro

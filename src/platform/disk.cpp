// Files under their DOS names on the host. A name is an optional drive ("A:" to "Z:", either
// case) and one file name; it is never a host path: separators, "." and ".." are refused
// with 64, so a setting or a typed name cannot reach outside the drive's directory.
#include "platform/disk.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>

#include "platform/dos_names.h"
#include "platform/failure.h"
#include "platform/posix_fd.h"
#include "platform/process.h"
#include "text/record.h"
#include "text/text.h"

namespace telvaro {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void failWithErrno(int error, std::string_view operation, std::string_view name) {
  fail(failureCodeForErrno(error), std::string(operation) + " " + std::string(name));
}

bool lstatOk(const fs::path& path, struct stat& st) {
  return ::lstat(path.c_str(), &st) == 0;
}

// Never blocks: a FIFO without a writer opens at once, one without a reader refuses.
int openFile(const fs::path& path, int flags, std::string_view name) {
  const int fd =
      retryEintr([&] { return ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666); });
  if (fd < 0) failWithErrno(errno, "open", name);
  return fd;
}

// A directory is not a file; a FIFO or socket is one that holds no data.
DiskFile openDiskFile(const fs::path& path, int flags, std::string_view name) {
  UniqueFd fd(openFile(path, flags, name));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) failWithErrno(errno, "stat", name);
  if (S_ISDIR(st.st_mode)) failWithErrno(EISDIR, "open", name);
  return DiskFile(std::move(fd), std::string(name), !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode),
                  (flags & O_APPEND) != 0, path);
}

int flagsFor(FileMode mode) {
  switch (mode) {
    case FileMode::Read:
      return O_RDONLY;
    case FileMode::Append:
    case FileMode::AppendWhole:
      return O_WRONLY | O_APPEND | O_CREAT;
    case FileMode::Records:
    case FileMode::NewRecords:
      return O_RDWR | O_CREAT;
  }
  return O_RDONLY;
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
  if (count == 0) return data;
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

// ".telvaro.def.~PID.N": hidden, and naming the process that writes it.
constexpr std::string_view temporaryMark = ".~";
// ".SCRNDUMP.QDX.+PID.N": the mark of a block that appendWhole is putting in.
constexpr std::string_view appendMark = ".+";

// A new file of this process under a hidden name beside `target`.
UniqueFd createBeside(const fs::path& target, std::string_view mark, fs::path& created,
                      std::string_view name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0;; ++attempt) {
    fs::path candidate =
        target.parent_path() / ("." + target.filename().string() + std::string(mark) +
                                std::to_string(::getpid()) + "." + std::to_string(counter++));
    const int fd = retryEintr(
        [&] { return ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
    if (fd >= 0) {
      created = std::move(candidate);
      return UniqueFd(fd);
    }
    if (errno != EEXIST || attempt >= 100) failWithErrno(errno, "create", name);
  }
}

UniqueFd createTemporary(const fs::path& target, TemporaryName& file, std::string_view name) {
  fs::path temporary;
  UniqueFd fd = createBeside(target, temporaryMark, temporary, name);
  file = TemporaryName(std::move(temporary), target);
  return fd;
}

// While appendWhole puts a block into a regular file: a hidden file beside it that holds
// the file's identity and its length before and after the block, removed once the block
// is in. Left by a kill, it tells the next start what to cut off. Where none can be made
// (a folder the program may not write in) the block goes in without one.
class AppendMarkFile {
 public:
  AppendMarkFile(const fs::path& file, const struct stat& st, std::uintmax_t after) {
    try {
      UniqueFd fd = createBeside(file, appendMark, path_, "");
      const std::string text = std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
                               std::to_string(st.st_size) + " " + std::to_string(after) + "\n";
      // One write of a few bytes: a kill leaves all of it or an empty mark, never a part.
      if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        dropMark();
    } catch (const Failure&) {
      path_.clear();
    }
  }
  ~AppendMarkFile() { dropMark(); }
  AppendMarkFile(const AppendMarkFile&) = delete;
  AppendMarkFile& operator=(const AppendMarkFile&) = delete;

 private:
  void dropMark() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
  }
  fs::path path_;
};

// What a mark left by a killed run says: the file it names beside it, when it is still
// the same file and holds part of the block, is cut back to its length before.
void undoHalfAppend(const fs::path& mark, const fs::path& file) {
  std::string text;
  {
    UniqueFd fd(::open(mark.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    char buffer[128];
    const ssize_t n = fd.valid() ? ::read(fd.get(), buffer, sizeof buffer) : -1;
    if (n > 0) text.assign(buffer, static_cast<std::size_t>(n));
  }
  std::uintmax_t device = 0, inode = 0, before = 0, after = 0;
  const char* at = text.data();
  const char* end = at + text.size();
  for (std::uintmax_t* field : {&device, &inode, &before, &after}) {
    const auto [next, error] = std::from_chars(at, end, *field);
    if (error != std::errc() || next == end) return;  // an empty mark: the block never began
    at = next + 1;
  }
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (static_cast<std::uintmax_t>(st.st_dev) == device &&
      static_cast<std::uintmax_t>(st.st_ino) == inode && size > before && size < after)
    ::truncate(file.c_str(), static_cast<off_t>(before));
}

// A name just given reaches the disk with its directory; best effort.
void syncFolder(const fs::path& folder) {
  UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.valid()) retryEintr([&] { return ::fsync(directory.get()); });
}

bool isDirectory(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where a replacement of `given` goes: along its symlinks to the regular file or character
// device they lead to, or to the file a link names when that does not exist yet (in a
// folder that does). Anything else, a FIFO or a socket, is replaced at the name itself.
fs::path replacedPath(const fs::path& given) {
  fs::path path = given;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (!lstatOk(path, st)) return hops > 0 && isDirectory(path.parent_path()) ? path : given;
    if (!S_ISLNK(st.st_mode)) return S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) ? path : given;
    std::error_code ec;
    const fs::path to = fs::read_symlink(path, ec);
    if (ec) return given;
    path = to.is_absolute() ? to : path.parent_path() / to;
  }
  return given;
}

// A new file for records under a hidden name beside the file `path` leads to, which stays
// as it is until the new one is committed. A character device is written in place.
DiskFile newRecordsBeside(const fs::path& path, std::string_view name) {
  const fs::path target = replacedPath(path);
  struct stat st {};
  const bool existed = ::stat(target.c_str(), &st) == 0;
  if (existed && S_ISCHR(st.st_mode)) return openDiskFile(target, O_WRONLY, name);
  if (existed && S_ISDIR(st.st_mode)) failWithErrno(EISDIR, "open", name);
  TemporaryName file;
  UniqueFd fd = createTemporary(target, file, name);
  if (existed && S_ISREG(st.st_mode)) ::fchmod(fd.get(), st.st_mode & 07777);
  return DiskFile(std::move(fd), std::string(name), true, false, target, std::move(file), !existed);
}

// The process that left a hidden file of `mark` (".NAME" mark "PID.N"), or 0 when the name
// is no such file.
pid_t writerOf(const std::string& filename, std::string_view mark) {
  if (filename.size() < 2 || filename[0] != '.') return 0;
  const std::size_t at = filename.rfind(mark);
  if (at == std::string::npos || at == 0) return 0;
  const char* first = filename.data() + at + mark.size();
  const char* last = filename.data() + filename.size();
  pid_t pid = 0;
  auto [afterPid, error] = std::from_chars(first, last, pid);
  if (error != std::errc() || afterPid == first || afterPid == last || *afterPid != '.') return 0;
  unsigned count = 0;
  auto [end, error2] = std::from_chars(afterPid + 1, last, count);
  if (error2 != std::errc() || end != last || end == afterPid + 1) return 0;
  return pid;
}

// A writer that has gone: neither this process nor one still running.
bool writerGone(pid_t pid) {
  return pid > 0 && pid != ::getpid() && !processRunning(pid);
}

}  // namespace

TemporaryName::TemporaryName(fs::path temporary, fs::path target, bool kept)
    : temporary_(std::move(temporary)), target_(std::move(target)), kept_(kept) {}

TemporaryName::TemporaryName(TemporaryName&& other) noexcept
    : temporary_(std::exchange(other.temporary_, {})),
      target_(std::exchange(other.target_, {})),
      kept_(other.kept_) {}

TemporaryName& TemporaryName::operator=(TemporaryName&& other) noexcept {
  if (this != &other) {
    drop();
    temporary_ = std::exchange(other.temporary_, {});
    target_ = std::exchange(other.target_, {});
    kept_ = other.kept_;
  }
  return *this;
}

void TemporaryName::drop() {
  if (!temporary_.empty() && !kept_) ::unlink(temporary_.c_str());
  temporary_.clear();
}

void TemporaryName::place(bool replacing, std::string_view name) {
  int result = -1;
  if (!replacing) {
    result = ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno != EINVAL && errno != ENOSYS) failWithErrno(errno, "create", name);
  }
  // Replacing, or on a file system that cannot keep a name from being taken meanwhile.
  if (result != 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0)
    failWithErrno(errno, replacing ? "replace" : "create", name);
  temporary_.clear();
}

DiskFile::DiskFile(UniqueFd fd, std::string name, bool holdsData, bool appending, fs::path path,
                   TemporaryName unplaced, bool placeOnClose)
    : fd_(std::move(fd)),
      name_(std::move(name)),
      holdsData_(holdsData),
      appending_(appending),
      path_(std::move(path)),
      unplaced_(std::move(unplaced)),
      placeOnClose_(placeOnClose) {}

std::uintmax_t DiskFile::size() const {
  if (!isOpen()) fail(code::badFileNumber, "size of a closed file");
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) failWithErrno(errno, "stat", name_);
  return holdsData_ ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

bool DiskFile::sameFileAs(const DiskFile& other) const {
  struct stat mine {
  }, theirs{};
  return isOpen() && other.isOpen() && ::fstat(fd_.get(), &mine) == 0 &&
         ::fstat(other.fd_.get(), &theirs) == 0 && mine.st_dev == theirs.st_dev &&
         mine.st_ino == theirs.st_ino;
}

std::string DiskFile::read(std::uintmax_t offset, std::size_t count) const {
  if (!isOpen()) fail(code::badFileNumber, "read from a closed file");
  if (!holdsData_) return {};
  return readFrom(fd_.get(), offset, count, name_);
}

std::string DiskFile::readRecord(std::uintmax_t n) const {
  if (n == 0) fail(code::badRecordNumber, "read record 0 of " + name_);
  return read((n - 1) * recordLength, recordLength);
}

void DiskFile::writeRecord(std::uintmax_t n, std::string_view record) const {
  if (n == 0 && isOpen()) fail(code::badRecordNumber, "write record 0 of " + name_);
  writeAt(n == 0 ? 0 : (n - 1) * recordLength, padded(record, recordLength));
}

void DiskFile::writeAt(std::uintmax_t offset, std::string_view data) const {
  if (!isOpen()) fail(code::badFileNumber, "write to a closed file");
  if (!holdsData_) fail(code::badFileMode, "write record to " + name_);
  struct stat st {};
  const bool pastTheEnd = ::fstat(fd_.get(), &st) == 0 && S_ISREG(st.st_mode) &&
                          offset >= static_cast<std::uintmax_t>(st.st_size);
  try {
    writeFully(fd_.get(), data, offset, true, name_);
  } catch (const Failure&) {
    if (pastTheEnd) retryEintr([&] { return ::ftruncate(fd_.get(), static_cast<off_t>(offset)); });
    throw;
  }
}

void DiskFile::setModified(std::int64_t seconds) const {
  if (!isOpen()) fail(code::badFileNumber, "time of a closed file");
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  if (::futimens(fd_.get(), times) != 0) failWithErrno(errno, "time", name_);
}

void DiskFile::append(std::string_view data) const {
  if (!isOpen()) fail(code::badFileNumber, "write to a closed file");
  if (!holdsData_) fail(code::badFileMode, "append to " + name_);
  // A file opened for appending goes to its end by itself.
  if (!appending_ && ::lseek(fd_.get(), 0, SEEK_END) < 0) failWithErrno(errno, "seek", name_);
  writeFully(fd_.get(), data, 0, false, name_);
}

void DiskFile::appendWhole(std::string_view data) {
  if (!isOpen()) fail(code::badFileNumber, "write to a closed file");
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) failWithErrno(errno, "stat", name_);
  const auto before = static_cast<std::uintmax_t>(st.st_size);
  std::optional<AppendMarkFile> mark;
  if (S_ISREG(st.st_mode) && !unplaced_.pending() && !data.empty())
    mark.emplace(path_, st, before + data.size());
  try {
    append(data);
  } catch (const Failure&) {
    // What went in is cut off again; a device that cannot be cut (a character device)
    // keeps it.
    if (holdsData_) retryEintr([&] { return ::ftruncate(fd_.get(), static_cast<off_t>(before)); });
    throw;
  }
  if (unplaced_.pending()) unplaced_.place(false, name_);
}

void DiskFile::cut(std::uintmax_t length) const {
  if (!isOpen()) fail(code::badFileNumber, "cut a closed file");
  if (retryEintr([&] { return ::ftruncate(fd_.get(), static_cast<off_t>(length)); }) != 0)
    failWithErrno(errno, "cut", name_);
}

void DiskFile::commit() {
  if (!isOpen() || !unplaced_.pending()) return;
  if (retryEintr([&] { return ::fsync(fd_.get()); }) != 0) failWithErrno(errno, "sync", name_);
  unplaced_.place(true, name_);
  placeOnClose_ = false;
  syncFolder(path_.parent_path());
}

void DiskFile::close() {
  if (!isOpen()) return;
  const std::string name = std::move(name_);
  name_.clear();
  // A new file that never got a block is not there; a new file of records where none was
  // is, with what it holds. Neither is left under its hidden name.
  TemporaryName unplaced = std::move(unplaced_);
  const bool place = std::exchange(placeOnClose_, false) && unplaced.pending();
  if (fd_.closeNow() != 0) failWithErrno(errno, "close", name);
  if (place) unplaced.place(false, name);
}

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
  const fs::path binding = root_ / "dosdevices" / std::string{lowerCase(drive[0]), ':'};
  struct stat st {};
  if (!lstatOk(binding, st)) return root_;
  if (::stat(binding.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    fail(code::diskNotReady, "drive " + std::string(drive));
  return binding;
}

fs::path Disk::resolve(std::string_view name) const {
  const DosName dos = splitName(name);
  const fs::path directory = driveDirectory(dos.drive);
  fs::path given = directory / dos.file;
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

bool Disk::missing(std::string_view name) const {
  struct stat st {};
  return ::stat(resolve(name).c_str(), &st) != 0 && errno == ENOENT;
}

std::uintmax_t Disk::size(std::string_view name) const {
  struct stat st {};
  if (::stat(resolve(name).c_str(), &st) != 0) failWithErrno(errno, "stat", name);
  if (S_ISDIR(st.st_mode)) failWithErrno(EISDIR, "stat", name);
  return static_cast<std::uintmax_t>(st.st_size);
}

std::int64_t Disk::modified(std::string_view name) const {
  struct stat st {};
  if (::stat(resolve(name).c_str(), &st) != 0) failWithErrno(errno, "stat", name);
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

DiskFile Disk::open(std::string_view name, FileMode mode) const {
  const fs::path path = resolve(name);
  if (mode == FileMode::NewRecords) return newRecordsBeside(path, name);
  const fs::path target = mode == FileMode::AppendWhole ? replacedPath(path) : path;
  struct stat st {};
  if (mode != FileMode::AppendWhole || lstatOk(target, st))
    return openDiskFile(path, flagsFor(mode), name);
  // Made under a hidden name: the file is there only once its first block is whole.
  TemporaryName unplaced;
  UniqueFd fd = createTemporary(target, unplaced, name);
  return DiskFile(std::move(fd), std::string(name), true, true, target, std::move(unplaced));
}

DiskFile Disk::openPartial(std::string_view name, std::int64_t size) const {
  const fs::path target = replacedPath(resolve(name));
  const fs::path part = target.parent_path() / ("." + target.filename().string() + ".partial-" +
                                                std::to_string(size));
  // Never through a link someone put there.
  const int fd = retryEintr([&] {
    return ::open(part.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  });
  if (fd < 0) failWithErrno(errno, "open", name);
  UniqueFd held(fd);
  struct stat st {};
  if (::fstat(held.get(), &st) != 0) failWithErrno(errno, "stat", name);
  if (!S_ISREG(st.st_mode)) failWithErrno(EINVAL, "open", name);
  return DiskFile(std::move(held), std::string(name), true, false, target,
                  TemporaryName(part, target, true));
}

std::string Disk::readAll(std::string_view name) const {
  return readAt(name, 0, static_cast<std::size_t>(-1));
}

std::string Disk::readAt(std::string_view name, std::uintmax_t offset, std::size_t count) const {
  return open(name, FileMode::Read).read(offset, count);
}

void Replacement::write(std::string_view data) const {
  writeFully(fd_.get(), data, 0, false, name_);
}

void Replacement::commit() {
  if (!file_.pending()) {
    if (fd_.valid() && fd_.closeNow() != 0) failWithErrno(errno, "close", name_);
    return;
  }
  if (retryEintr([&] { return ::fsync(fd_.get()); }) != 0) failWithErrno(errno, "sync", name_);
  if (fd_.closeNow() != 0) failWithErrno(errno, "close", name_);
  file_.place(true, name_);
  syncFolder(folder_);
}

Replacement Disk::replace(std::string_view name) const {
  const fs::path target = replacedPath(resolve(name));
  struct stat st {};
  const bool existed = ::stat(target.c_str(), &st) == 0;
  if (existed && S_ISCHR(st.st_mode))
    return Replacement(UniqueFd(openFile(target, O_WRONLY | O_TRUNC, name)), std::string(name),
                       target.parent_path(), {});
  TemporaryName file;
  UniqueFd fd = createTemporary(target, file, name);
  if (existed && S_ISREG(st.st_mode)) ::fchmod(fd.get(), st.st_mode & 07777);
  return Replacement(std::move(fd), std::string(name), target.parent_path(), std::move(file));
}

void Disk::writeAll(std::string_view name, std::string_view data) const {
  Replacement file = replace(name);
  file.write(data);
  file.commit();
}

void Disk::append(std::string_view name, std::string_view data) const {
  open(name, FileMode::Append).append(data);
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
  const fs::path given = driveDirectory(dos.drive) / dos.file;
  if (::rename(source.c_str(), given.c_str()) != 0) failWithErrno(errno, "rename", from);
}

std::vector<ListedFile> Disk::list(std::string_view pattern) const {
  std::string_view drive, names = pattern;
  if (pattern.size() >= 2 && pattern[1] == ':') {
    drive = pattern.substr(0, 2);
    names = pattern.substr(2);
  }
  if (names.find_first_of(std::string_view("/\\:\0", 4)) != names.npos)
    fail(code::badFileName, "list " + std::string(pattern));
  if (names.empty()) names = "*.*";
  const fs::path directory = driveDirectory(drive);
  std::vector<ListedFile> found;
  std::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    ListedFile file;
    if (!validDosName(it->path().filename().string(), file)) continue;
    struct stat st {};
    if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (matchesDosPattern(names, file)) found.push_back(std::move(file));
  }
  if (ec) failWithErrno(ec.value(), "list", pattern);
  auto order = [](const ListedFile& a, const ListedFile& b) {
    return std::tie(a.name, a.extension) < std::tie(b.name, b.extension);
  };
  std::sort(found.begin(), found.end(), order);
  // Two host files that differ only in case are one DOS name.
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

std::uintmax_t Disk::freeSpace(std::string_view drive) const {
  const fs::path directory = driveDirectory(drive);
  struct statvfs vfs {};
  if (::statvfs(directory.c_str(), &vfs) != 0) failWithErrno(errno, "free space", drive);
  return static_cast<std::uintmax_t>(vfs.f_bavail) * vfs.f_frsize;
}

void Disk::cleanUpAfterKilledRuns() const {
  // The working directory and the folders the drives are bound to, each once.
  std::vector<fs::path> folders = {root_};
  std::error_code ec;
  for (fs::directory_iterator it(root_ / "dosdevices", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string binding = it->path().filename().string();
    if (binding.size() != 2 || binding[1] != ':' || !isDirectory(it->path())) continue;
    auto same = [&](const fs::path& folder) {
      std::error_code unknown;
      return fs::equivalent(folder, it->path(), unknown);
    };
    if (std::none_of(folders.begin(), folders.end(), same)) folders.push_back(it->path());
  }
  for (const fs::path& folder : folders)
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (writerGone(writerOf(name, appendMark))) {
        undoHalfAppend(it->path(), folder / name.substr(1, name.rfind(appendMark) - 1));
        ::unlink(it->path().c_str());
      } else if (writerGone(writerOf(name, temporaryMark))) {
        ::unlink(it->path().c_str());
      }
    }
}

}  // namespace telvaro

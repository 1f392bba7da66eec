#include "platform/tty/port_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/ending.h"
#include "platform/posix_fd.h"
#include "platform/process.h"

namespace telvaro {

namespace {

// A lock file that does not hold a PID may be one that its owner is writing this moment;
// only one older than this counts as stale.
constexpr auto unreadableGrace = std::chrono::seconds(5);

// The lock files this process holds, where a signal handler can remove them.
struct HeldLockFile {
  volatile std::sig_atomic_t used = 0;
  pid_t owner = 0;
  std::array<char, 4096> path{};
};
std::array<HeldLockFile, 4> heldLockFiles;

void removeHeldLockFiles() noexcept {
  for (HeldLockFile& held : heldLockFiles) {
    // A child between fork and exec must not take its parent's lock away.
    if (!held.used || held.owner != ::getpid()) continue;
    ::unlink(held.path.data());
    held.used = 0;
  }
}

int registerLockFile(const std::filesystem::path& path) {
  const std::string& text = path.native();
  for (std::size_t i = 0; i < heldLockFiles.size(); ++i) {
    HeldLockFile& held = heldLockFiles[i];
    if (held.used || text.size() >= held.path.size()) continue;
    std::memcpy(held.path.data(), text.c_str(), text.size() + 1);
    held.owner = ::getpid();
    held.used = 1;
    runAtEnd(removeHeldLockFiles);
    return static_cast<int>(i);
  }
  return -1;  // not reachable from a signal; a kill leaves it stale, which is handled
}

// Held by a line of this process that is open now.
bool heldHere(const std::filesystem::path& path) {
  for (const HeldLockFile& held : heldLockFiles)
    if (held.used && held.owner == ::getpid() && path.native() == held.path.data()) return true;
  return false;
}

// The PID a lock file holds: ten characters of digits after blanks, a line feed. 0 when
// the file holds no PID; -1 when it cannot be read at all (gone meanwhile).
pid_t lockFilePid(const std::filesystem::path& path) {
  UniqueFd fd(retryEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); }));
  if (!fd) return -1;
  char text[32] = {};
  ssize_t n = retryEintr([&] { return ::read(fd.get(), text, sizeof text - 1); });
  if (n <= 0) return 0;
  std::string_view digits(text, static_cast<std::size_t>(n));
  digits.remove_prefix(std::min(digits.find_first_not_of(' '), digits.size()));
  long pid = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (error != std::errc() || pid <= 0 || pid > 0x7fffffff) return 0;
  if (end != digits.data() + digits.size() && *end != '\n') return 0;
  return static_cast<pid_t>(pid);
}

bool olderThanGrace(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;
  const auto modified = std::chrono::system_clock::from_time_t(st.st_mtime);
  return std::chrono::system_clock::now() - modified > unreadableGrace;
}

// The process that holds a flock on the file `st` describes, as /proc/locks tells; 0 when
// none is listed.
pid_t flockHolder(const struct stat& st) {
  // "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF"; waiters are marked "->".
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, id;
    long pid = 0;
    if (!(fields >> number >> kind) || kind != "FLOCK") continue;
    if (!(fields >> advisory >> mode >> pid >> id)) continue;
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    if (std::sscanf(id.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3) continue;
    if (major != ::major(st.st_dev) || minor != ::minor(st.st_dev) || inode != st.st_ino) continue;
    return pid > 0 ? static_cast<pid_t>(pid) : 0;
  }
  return 0;
}

// Whether the running process `pid` holds `device`: has it open or a flock on it. True
// where that cannot be told (another user's process, no /proc): a PID that now names some
// other program is only seen for what it is where the system shows its descriptors.
bool holdsDevice(pid_t pid, const std::filesystem::path& device) {
  struct stat tty {};
  if (::stat(device.c_str(), &tty) != 0) return true;
  if (flockHolder(tty) == pid) return true;
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    struct stat open {};
    if (::stat(it->path().c_str(), &open) != 0) continue;  // closed meanwhile, or a socket gone
    if ((open.st_dev == tty.st_dev && open.st_ino == tty.st_ino) ||
        (S_ISCHR(open.st_mode) && S_ISCHR(tty.st_mode) && open.st_rdev == tty.st_rdev))
      return true;
  }
  return static_cast<bool>(ec);
}

// Whether the file a process wrote its PID into for a lock was left by one that is gone:
// its PID is no running process's, or it holds none and is older than the grace.
bool leftByTheGone(const std::filesystem::path& path, pid_t pid) {
  if (pid == 0) return olderThanGrace(path);
  return pid > 0 && pid != ::getpid() && !processRunning(pid);
}

constexpr std::string_view temporaryPrefix = "LTMP.";

// The temporaries that runs killed while taking a lock left in `directory` (ours and those
// of other programs that write their PID the same way).
void sweepTemporaries(const std::filesystem::path& directory) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!it->path().filename().native().starts_with(temporaryPrefix)) continue;
    const pid_t pid = lockFilePid(it->path());
    if (pid != -1 && leftByTheGone(it->path(), pid)) ::unlink(it->path().c_str());
  }
}

// This process's PID in a file of the lock directory, linked into place whole, so that the
// lock file never exists without its contents. The file has no name until then
// (O_TMPFILE), so a kill leaves nothing; where the file system has no such files, it is a
// named temporary that the next taker sweeps once its process is gone.
class OwnPidFile {
 public:
  explicit OwnPidFile(const std::filesystem::path& directory) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    fd_.reset(retryEintr(
        [&] { return ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644); }));
    if (fd_) {
      procPath_ = "/proc/self/fd/" + std::to_string(fd_.get());
      if (::access(procPath_.c_str(), F_OK) != 0) fd_.reset();
    }
    if (!fd_) {
      procPath_.clear();
      std::string name = (directory / (std::string(temporaryPrefix) + "XXXXXX")).string();
      fd_.reset(::mkstemp(name.data()));
      if (!fd_) return;
      named_ = name;
    }
    const bool written = retryEintr([&] { return ::write(fd_.get(), text, 11); }) == 11 &&
                         ::fchmod(fd_.get(), 0644) == 0;
    if (!written) drop();
  }
  ~OwnPidFile() { drop(); }
  OwnPidFile(const OwnPidFile&) = delete;
  OwnPidFile& operator=(const OwnPidFile&) = delete;

  // False when the directory takes no file.
  bool ready() const { return fd_.valid(); }
  // Gives the file the name `lock`; 0, or the errno of the failure (EEXIST: taken).
  int linkTo(const std::filesystem::path& lock) const {
    const int linked = named_.empty() ? ::linkat(AT_FDCWD, procPath_.c_str(), AT_FDCWD,
                                                 lock.c_str(), AT_SYMLINK_FOLLOW)
                                      : ::link(named_.c_str(), lock.c_str());
    return linked == 0 ? 0 : errno;
  }

 private:
  void drop() {
    if (!named_.empty()) ::unlink(named_.c_str());
    named_.clear();
    fd_.reset();
  }
  UniqueFd fd_;
  std::string procPath_;
  std::filesystem::path named_;
};

}  // namespace

std::string holderText(const PortHolder& holder) {
  if (holder.pid <= 0) return "another process";
  std::string text = "process " + std::to_string(holder.pid);
  if (!holder.command.empty()) text += " (" + holder.command + ")";
  return text;
}

std::string lockFileName(const std::filesystem::path& device) {
  const std::filesystem::path dev = "/dev";
  std::filesystem::path relative = device.lexically_relative(dev);
  std::string name = relative.empty() || *relative.begin() == ".." ? device.filename().string()
                                                                   : relative.string();
  for (char& c : name)
    if (c == '/') c = '_';
  return "LCK.." + name;
}

PortLockFile::PortLockFile(PortLockFile&& other) noexcept
    : path_(std::move(other.path_)), slot_(std::exchange(other.slot_, -1)) {
  other.path_.clear();
}

PortLockFile& PortLockFile::operator=(PortLockFile&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    other.path_.clear();
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

bool PortLockFile::take(const std::filesystem::path& device, const std::filesystem::path& directory,
                        PortHolder& holder) {
  release();
  const std::filesystem::path lock = directory / lockFileName(device);
  sweepTemporaries(directory);
  const OwnPidFile own(directory);
  if (!own.ready()) return true;  // no lock file here: the flock alone
  bool taken = false, refused = false;
  // A stale lock removed makes room for one more try; a race with another taker ends
  // the tries, and the port counts as held then.
  for (int attempt = 0; attempt < 3 && !taken && !refused; ++attempt) {
    const int error = own.linkTo(lock);
    if (error == 0) {
      taken = true;
      break;
    }
    if (error != EEXIST) break;  // a directory without links: the flock alone
    const pid_t pid = lockFilePid(lock);
    if (pid == ::getpid() && heldHere(lock)) {
      holder = {pid, commandOf(pid)};
      refused = true;
    } else if (pid == ::getpid()) {
      taken = true;  // left by an earlier run that had this PID too
    } else if (pid > 0 && processRunning(pid) &&
               (!olderThanGrace(lock) || holdsDevice(pid, device))) {
      // A lock file younger than the grace may be one whose taker opens the tty this
      // moment; an older one whose process has no hold on the tty is a PID reused.
      holder = {pid, commandOf(pid)};
      refused = true;
    } else if (pid == 0 && !olderThanGrace(lock)) {
      holder = {};
      refused = true;
    } else if (pid != -1) {
      ::unlink(lock.c_str());  // stale: its process is gone, or it is not holding the tty
    }
  }
  if (taken) {
    path_ = lock;
    slot_ = registerLockFile(lock);
  } else if (!refused && std::filesystem::exists(lock)) {
    holder = {};
    refused = true;
  }
  return !refused;
}

void PortLockFile::release() {
  if (path_.empty()) return;
  if (lockFilePid(path_) == ::getpid()) ::unlink(path_.c_str());
  if (slot_ >= 0) heldLockFiles[static_cast<std::size_t>(slot_)].used = 0;
  slot_ = -1;
  path_.clear();
}

bool lockExclusively(int fd, PortHolder& holder) {
  if (retryEintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) return true;
  if (errno != EWOULDBLOCK) return true;  // a tty that takes no flock: nothing to share
  holder = {};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  const pid_t pid = flockHolder(st);
  if (pid > 0) holder = {pid, commandOf(pid)};
  return false;
}

}  // namespace telvaro

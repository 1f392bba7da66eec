#include "platform/tty/port_lock.h"

#include <fcntl.h>
#include <signal.h>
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
#include <iterator>
#include <sstream>
#include <string_view>

#include "platform/ending.h"
#include "platform/posix_fd.h"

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

// A process killed but not yet reaped by its parent still answers kill(); it holds nothing
// any more, so it counts as gone.
bool zombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::size_t end = text.rfind(')');  // the command name may hold blanks and parentheses
  return end != std::string::npos && end + 2 < text.size() &&
         (text[end + 2] == 'Z' || text[end + 2] == 'X');
}

bool running(pid_t pid) {
  return (::kill(pid, 0) == 0 || errno == EPERM) && !zombie(pid);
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

// A file in `directory` holding this process's PID, ready to be linked into place, so
// that the lock file never exists without its contents. Empty when the directory takes
// no file.
std::filesystem::path writeOwnPid(const std::filesystem::path& directory) {
  std::string name = (directory / "LTMP.XXXXXX").string();
  UniqueFd fd(::mkstemp(name.data()));
  if (!fd) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
  const bool written = retryEintr([&] { return ::write(fd.get(), text, 11); }) == 11 &&
                       ::fchmod(fd.get(), 0644) == 0 && fd.closeNow() == 0;
  if (!written) {
    ::unlink(name.c_str());
    return {};
  }
  return name;
}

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

std::string commandOf(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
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
  const std::filesystem::path own = writeOwnPid(directory);
  if (own.empty()) return true;  // no lock file here: the flock alone
  bool taken = false, refused = false;
  // A stale lock removed makes room for one more try; a race with another taker ends
  // the tries, and the port counts as held then.
  for (int attempt = 0; attempt < 3 && !taken && !refused; ++attempt) {
    if (::link(own.c_str(), lock.c_str()) == 0) {
      taken = true;
      break;
    }
    if (errno != EEXIST) break;  // a directory without links: the flock alone
    const pid_t pid = lockFilePid(lock);
    if (pid == ::getpid() && heldHere(lock)) {
      holder = {pid, commandOf(pid)};
      refused = true;
    } else if (pid == ::getpid()) {
      taken = true;  // left by an earlier run that had this PID too
    } else if (pid > 0 && running(pid)) {
      holder = {pid, commandOf(pid)};
      refused = true;
    } else if (pid == 0 && !olderThanGrace(lock)) {
      holder = {};
      refused = true;
    } else if (pid != -1) {
      ::unlink(lock.c_str());  // stale: its process is gone
    }
  }
  ::unlink(own.c_str());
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
    if (pid > 0) holder = {static_cast<pid_t>(pid), commandOf(static_cast<pid_t>(pid))};
    break;
  }
  return false;
}

}  // namespace telvaro

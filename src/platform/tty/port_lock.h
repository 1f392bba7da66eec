// Ports that belong to someone. A tty is taken with two locks, as other programs on the
// host expect:
//
//   - a UUCP lock file LCK..<name> in the system's lock directory, holding the owner's PID
//     as a ten-character decimal number (right-aligned with blanks) and a line feed; the
//     name is the tty's path below /dev with "/" as "_" (LCK..ttyUSB0, LCK..pts_3). A lock
//     file of a process that no longer runs is stale and removed, and so is one whose PID
//     now names a process with no hold on the tty (a PID reused). A directory that cannot
//     take a file (missing, read-only, not ours to write) means no lock file: the flock
//     alone guards the port then.
//   - an exclusive flock on the tty itself, taken without waiting.
//
// A port that another process holds is refused; the holder is named from its lock file
// or, for a flock, from /proc/locks. The lock file goes when the lock is released, and
// however the process ends (ending.h); a kill that leaves it behind leaves it stale.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "platform/process.h"

namespace telvaro {

inline const std::filesystem::path systemLockDirectory = "/var/lock";

// The process that holds a port; pid 0 when it could not be told.
struct PortHolder {
  pid_t pid = 0;
  std::string command;  // its command name, when known
};
// "process 1234 (python3)", "process 1234", or "another process".
std::string holderText(const PortHolder& holder);

// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3; a tty outside /dev by its
// file name alone.
std::string lockFileName(const std::filesystem::path& device);

// The UUCP lock file of one tty, held while the object lives.
class PortLockFile {
 public:
  PortLockFile() = default;
  ~PortLockFile() { release(); }
  PortLockFile(PortLockFile&& other) noexcept;
  PortLockFile& operator=(PortLockFile&& other) noexcept;
  PortLockFile(const PortLockFile&) = delete;
  PortLockFile& operator=(const PortLockFile&) = delete;

  // Takes the lock file of `device` (a canonical path) in `directory`. False when a live
  // process other than this one holds it: then `holder` names it and nothing is taken.
  // True otherwise, with a lock file held when the directory took one.
  bool take(const std::filesystem::path& device, const std::filesystem::path& directory,
            PortHolder& holder);
  // Removes the lock file, if it is still this process's.
  void release();
  // The lock file held; empty when none.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int slot_ = -1;  // where the ending actions find it
};

// An exclusive flock on the open tty `fd`, without waiting. False when another process
// holds one; `holder` then names it as far as /proc/locks tells.
bool lockExclusively(int fd, PortHolder& holder);

}  // namespace telvaro

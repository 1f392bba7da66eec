// Where a tty's binding leads, and a watch on the way there, for a tty that went away
// (unplugged, hung up) and may come back by the same name.
//
// A route is the chain of symlinks from the binding's name to the node it ends at, hop by
// hop: a dosdevices link, /dev/serial/by-id/..., /dev/ttyUSB0. The watch is inotify on the
// directories along it (the nearest one that exists, for one that does not), so a link or
// node that appears, goes or changes its permissions wakes the program's wait, and nothing
// else does: waiting for a device costs no wake-ups.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

#include "platform/posix_fd.h"

namespace telvaro {

struct TtyRoute {
  // A link made anew is another link, even with the inode number of the old one.
  struct Link {
    std::filesystem::path path, target;
    dev_t device = 0;
    ino_t inode = 0;
    long long changedNanos = 0;  // its status change time
    bool operator==(const Link&) const = default;
  };
  std::vector<Link> links;     // the symlinks passed, in order
  std::filesystem::path node;  // where they end, there or not
  bool present = false;        // the node is there and a character device
  // The node is a pty's far side. Pty numbers are used again at once, so the same name on
  // the same links is some other program's pty, never the line coming back.
  bool pseudoTerminal = false;
  bool operator==(const TtyRoute&) const = default;
};

// Follows `name` link by link (at most 40).
TtyRoute traceRoute(const std::filesystem::path& name);

class TtyWatch {
 public:
  TtyWatch();
  TtyWatch(const TtyWatch&) = delete;
  TtyWatch& operator=(const TtyWatch&) = delete;

  // False when the host gives no inotify (then only a check now and then can tell).
  bool available() const { return fd_.valid(); }
  // Readable when something changed along the route; -1 when not available.
  int fd() const { return fd_.get(); }
  // Watches the directories along `route`, instead of what was watched before; the node's
  // own directory only `withNode` (a pty's old name tells nothing: /dev/pts changes with
  // every terminal opened on the host).
  void watch(const TtyRoute& route, bool withNode = true);
  // Takes the events that arrived; true when there were any.
  bool changed();

 private:
  UniqueFd fd_;
  std::vector<int> watches_;
};

}  // namespace telvaro

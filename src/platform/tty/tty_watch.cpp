#include "platform/tty/tty_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace telvaro {

namespace {

constexpr int maxLinks = 40;
// The major numbers of the Unix98 pty far sides.
constexpr unsigned firstPtyMajor = 136, lastPtyMajor = 143;

constexpr std::uint32_t watchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The directory `path` is in, or the nearest one above it that exists.
std::filesystem::path existingDirectoryOf(std::filesystem::path path) {
  std::error_code error;
  do {
    path = path.parent_path();
  } while (!path.empty() && path != path.root_path() &&
           !std::filesystem::is_directory(path, error));
  return path.empty() ? std::filesystem::path("/") : path;
}

}  // namespace

TtyRoute traceRoute(const std::filesystem::path& name) {
  TtyRoute route;
  std::filesystem::path at = name;
  for (int hop = 0; hop <= maxLinks; ++hop) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) break;
    if (!S_ISLNK(st.st_mode)) {
      route.present = S_ISCHR(st.st_mode);
      const unsigned major = ::major(st.st_rdev);
      route.pseudoTerminal = route.present && major >= firstPtyMajor && major <= lastPtyMajor;
      break;
    }
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(at, error);
    if (error) break;
    route.links.push_back({at, target, st.st_dev, st.st_ino,
                           st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec});
    // Relative to the link's own directory; the kernel resolves any ".." in it as it would.
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  route.node = at;
  return route;
}

TtyWatch::TtyWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

void TtyWatch::watch(const TtyRoute& route, bool withNode) {
  if (!available()) return;
  std::vector<std::filesystem::path> places;
  for (const TtyRoute::Link& link : route.links) places.push_back(link.path);
  if (withNode) places.push_back(route.node);
  // The new watches first: a directory watched before keeps its watch (the same one comes
  // back), so nothing that happens there meanwhile is missed. Then the ones not wanted.
  std::vector<int> wanted;
  for (const std::filesystem::path& place : places) {
    int wd = ::inotify_add_watch(fd_.get(), existingDirectoryOf(place).c_str(), watchedEvents);
    if (wd >= 0) wanted.push_back(wd);
  }
  for (int wd : watches_)
    if (std::find(wanted.begin(), wanted.end(), wd) == wanted.end())
      ::inotify_rm_watch(fd_.get(), wd);
  watches_ = std::move(wanted);
}

bool TtyWatch::changed() {
  if (!available()) return false;
  bool any = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = retryEintr([&] { return ::read(fd_.get(), buffer, sizeof buffer); });
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // A watch taken away by watch() itself says nothing about the route.
      if (!(event->mask & IN_IGNORED)) any = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return any;
}

}  // namespace telvaro

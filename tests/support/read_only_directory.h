// A read-only directory for the length of a test: a bind mount of it on itself, remounted
// read-only (needs CAP_SYS_ADMIN; `active` tells whether it worked). Opening a file in it
// for writing fails with EROFS, as on a write-protected disk.
#pragma once

#include <sys/mount.h>

#include <filesystem>

namespace telvaro::test {

class ReadOnlyDirectory {
 public:
  explicit ReadOnlyDirectory(const std::filesystem::path& dir) : dir_(dir) {
    mounted_ = ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (mounted_ &&
        ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      release();
  }
  ~ReadOnlyDirectory() { release(); }
  bool active() const { return mounted_; }
  void release() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    mounted_ = false;
  }

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
};

}  // namespace telvaro::test

// A block cut short by a kill, made for real: a child appends blocks with appendWhole
// until it is killed somewhere in its second to fourth block. The kernel cuts a large
// write where a fatal signal finds it (at a page or folio boundary), so a kill mid-write
// leaves part of a block, and the mark beside the file that the next start reads.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "platform/disk.h"

namespace telvaro::test {

// Blocks of `block` bytes, the first all 'a', then 'b', ...
inline char blockFill(std::size_t n) {
  return static_cast<char>('a' + n % 26);
}

// The child appends to `name` on `disk`, whose host file is `path`, and is killed at a
// moment `random` picks. True when it left part of a block.
inline bool killAppending(const Disk& disk, std::string_view name,
                          const std::filesystem::path& path, std::size_t block,
                          std::mt19937& random) {
  const std::uintmax_t start = std::filesystem::file_size(path);
  const pid_t writer = ::fork();
  if (writer == 0) {
    try {
      DiskFile file = disk.open(name, FileMode::AppendWhole);
      for (std::size_t n = 0;; ++n) file.appendWhole(std::string(block, blockFill(n)));
    } catch (...) {
    }
    ::_exit(1);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::filesystem::file_size(path) < start + block &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  return (std::filesystem::file_size(path) - start) % block != 0;
}

}  // namespace telvaro::test

// Waiting in tests for what must come: a condition looked at until it holds, bounded in
// real time. The bound is generous because only a failing test waits it out; a loaded or
// two-core machine can take far longer than usual for a process to get its turn.
#pragma once

#include <poll.h>

#include <chrono>

namespace telvaro::test {

// How long a wait for something that must happen may last.
inline constexpr std::chrono::milliseconds patience{10000};

// Polls `condition` every few milliseconds for up to `limit`.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = patience) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::poll(nullptr, 0, 5);
  }
  return true;
}

}  // namespace telvaro::test

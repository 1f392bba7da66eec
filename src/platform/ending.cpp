#include "platform/ending.h"

#include <array>
#include <atomic>
#include <cstdlib>

namespace telvaro {

namespace {

// Filled in the program's thread, read by a signal handler: each slot is written before
// the count that makes it visible.
std::array<EndingAction, 8> actions{};
std::atomic<std::size_t> registered{0};

}  // namespace

void runAtEnd(EndingAction action) {
  const std::size_t n = registered.load();
  for (std::size_t i = 0; i < n; ++i)
    if (actions[i] == action) return;
  if (n == actions.size()) std::abort();  // a fixed few by design
  actions[n] = action;
  registered.store(n + 1);
  static bool atExitRegistered = false;
  if (!atExitRegistered) std::atexit(runEndingActions);
  atExitRegistered = true;
}

void runEndingActions() noexcept {
  const std::size_t n = registered.load();
  for (std::size_t i = 0; i < n; ++i) actions[i]();
}

}  // namespace telvaro

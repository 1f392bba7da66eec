// Other processes as the host shows them: whether one still runs, and its name. What the
// data files' temporaries and the port lock files were left by is judged alike.
#pragma once

#include <sys/types.h>

#include <string>

namespace telvaro {

// True while `pid` runs (one of another user's counts). A process killed but not yet
// reaped by its parent still answers kill(); it holds nothing any more, so it counts as
// gone.
bool processRunning(pid_t pid);

// The command name of a running process ("" when unknown).
std::string commandOf(pid_t pid);

}  // namespace telvaro

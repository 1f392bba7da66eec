// What must be undone however the process ends: normally, through exit(), std::terminate,
// or one of the ending signals (SIGTERM, SIGHUP, SIGINT, SIGQUIT), whose handlers the host
// console installs. Each action must be safe in a signal handler and safe to run twice.
#pragma once

namespace telvaro {

using EndingAction = void (*)() noexcept;

// Registers an action; registering the same one again changes nothing. At most a few.
void runAtEnd(EndingAction action);
// Runs every registered action, in the order registered. Safe in a signal handler.
void runEndingActions() noexcept;

}  // namespace telvaro

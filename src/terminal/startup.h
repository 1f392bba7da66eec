// Start-up from the notice screen to the first terminal pass, and the program's outermost
// run, which owns the start-up resume points and the program end.
#pragma once

#include "program/program.h"
#include "errors/errors.h"

namespace telvaro {

// Runs start-up from the notice screen, or from a point the trap re-enters it at (the
// defaults loaded, restored or re-initialised, the key wait, the function keys, the
// serial line), up to and including the "===Proceed ..." line; the caller enters the
// terminal loop.
void startUp(Program& p, Resume from);
bool isStartupStep(Resume r);

// The whole program: start-up, the terminal loop, the trap's resume points. Returns the
// exit status once the program has ended.
int runProgram(Program& p);

}  // namespace telvaro

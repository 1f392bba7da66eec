// Start-up from the notice screen to the first terminal pass, and the program's outermost
// run, which owns the start-up resume points and the program end.
#pragma once

#include "program/program.h"
#include "errors/errors.h"

namespace telvaro {

// Runs start-up from step 1, or from a point the trap re-enters it at (step 5, the
// defaults restored or re-initialised, steps 6, 9 and 10), up to and including the
// "===Proceed ..." line; the caller enters the terminal loop.
void startUp(Program& p, Resume from);
bool isStartupStep(Resume r);

// The whole program: start-up, the terminal loop, the trap's resume points. Returns the
// exit status once the program has ended.
int runProgram(Program& p);

}  // namespace telvaro

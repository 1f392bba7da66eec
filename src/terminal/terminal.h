// The terminal loop: keys out unchanged, received text filtered and shown, both copied to
// the printer. The loop is a state machine over its entry points, so nothing grows the
// stack per key, per chunk or per command.
#pragma once

#include <string>
#include <string_view>

#include "program/loop_entry.h"
#include "program/program.h"

namespace telvaro {

// Runs the loop from `start`; leaves only by an exception (a failure, a resume point
// decided by the trap, or the program's end).
[[noreturn]] void terminalLoop(Program& p, LoopEntry start);

// One key: a command key to the dispatcher, other text through width alarm, echo and
// send; returns where the pass goes on.
LoopEntry keyStep(Program& p, const KeyValue& key);
// One chunk of received text (at most 255 characters): XOFF when the queue runs full,
// strip/convert, capture, screen and printer.
void receiveStep(Program& p);
// Prints what printBuffer holds up to its carriage returns (and all of it past 220).
void printoutStep(Program& p);
// printoutStep inside its own resume scope: a printer failure is trapped and the loop
// goes on after it.
void runPrintout(Program& p);

}  // namespace telvaro

// The terminal loop: keys out unchanged, received text filtered and shown, both copied to
// the printer. The loop is a state machine over its entry points, so nothing grows the
// stack per key, per chunk or per command.
#pragma once

#include <string>
#include <string_view>

#include "core/loop_entry.h"
#include "core/program.h"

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
// Slots 1 to stripCount applied in order.
void stripConvert(const WorkingSettings& settings, std::string& text);
// Received text on the screen as the receive step shows it, for the waits that show what
// the remote sends: the strip/convert pairs applied, line feeds left out, a backspace
// erasing the character before it.
void showReceivedText(Program& p, std::string text);
// Prints what printBuffer holds up to its carriage returns (and all of it past 220).
void printoutStep(Program& p);
// printoutStep inside its own resume scope: a printer failure is trapped and the loop
// goes on after it.
void runPrintout(Program& p);

}  // namespace telvaro

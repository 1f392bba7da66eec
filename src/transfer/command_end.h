// The step every command ends with on its way back to the terminal.
#pragma once

#include "program/loop_entry.h"

namespace telvaro {

struct Program;

// The capture file back on its channel while a receive is active and XON if it is due,
// then returnToTerminal.
LoopEntry endCommand(Program& p);

// The cursor saved; row 25 redrawn (the status of a transfer in progress, the temporary
// Alt keys, or the help line). The terminal goes on at its receive step while temporary
// Alt keys are set, otherwise at the start of its pass. For a command that has reopened
// the capture file already, at a moment of its own (dialing: before the dial command, as
// any byte sent afterwards would abort the dial).
LoopEntry returnToTerminal(Program& p);

}  // namespace telvaro

// File transfer: the file prompt, capture to disk, text/binary/paced transmission,
// view, delete and screen dump.
#pragma once

#include <string_view>

#include "core/terminal.h"

namespace telvaro {

// The terminal pass hands control to a transmission in progress.
LoopEntry transmissionHandOff(Program& p);
// A received chunk (line feeds still in it) for the capture buffer.
void appendReceived(Program& p, std::string_view text);
// While the capture holds text: writes it out once the line is quiet, then sends XON.
void captureFlushStep(Program& p);

}  // namespace telvaro

// Split-screen operation: typed text is collected and edited on row 25 and sent a line at
// a time; received text goes on scrolling in rows 1 to 24 at the saved position.
#pragma once

#include <string>

#include "terminal/terminal.h"

namespace telvaro {

// Ctrl-Home: on or off; continues at the start of the pass.
LoopEntry splitScreenToggle(Program& p);
// A typed key text while split-screen operation is on (after width alarm and echo).
LoopEntry splitScreenKey(Program& p, std::string key);

}  // namespace telvaro

// The command keys: every extended key reaching the terminal loop comes here. A command
// either becomes text for the loop's key step or runs and says where the loop goes on.
#pragma once

#include "core/terminal.h"

namespace telvaro {

// The build code shown by Shift-Tab.
inline constexpr std::string_view buildCode = "830424";

LoopEntry dispatchCommand(Program& p, int extendedCode);

}  // namespace telvaro

namespace telvaro {

// The temporary-key entry resumed after data arrived while it waited for a key.
LoopEntry resumeTempKeyEntry(Program& p);

}  // namespace telvaro

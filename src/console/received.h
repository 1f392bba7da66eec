// Received text on the screen: the strip/convert pairs of the working settings, and the
// glyphs the character writer makes of it.
#pragma once

#include <string>
#include <string_view>

#include "program/program.h"

namespace telvaro {

// Slots 1 to stripCount applied in order.
void stripConvert(const WorkingSettings& settings, std::string& text);
// Received characters through the character writer: a backspace erases the character
// before it, a bell sounds.
void showReceived(Program& p, std::string_view text);
// Received text on the screen as the receive step shows it, for the waits that show what
// the remote sends: the strip/convert pairs applied, line feeds left out, a backspace
// erasing the character before it.
void showReceivedText(Program& p, std::string text);

}  // namespace telvaro

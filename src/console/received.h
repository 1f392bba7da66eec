// Received text on the screen: the strip/convert pairs of the working settings, and the
// glyphs the character writer makes of it.
#pragma once

#include <string>
#include <string_view>

#include "program/program.h"

namespace telvaro {

// The line's tty went away or came back: row 25 says so, and a tty that is back gets its
// modem set-up again. The receive step's first look, for waits that read the line
// themselves.
void notePresence(Program& p);
// Row 25 tells a change of DCD or a ring the device told, while they are watched.
void noteModemLines(Program& p);
// Slots 1 to stripCount applied in order.
void stripConvert(const WorkingSettings& settings, std::string& text);
// Received characters through the character writer: a backspace erases the character
// before it, a bell sounds.
void showReceived(Program& p, std::string_view text);
// Received text through the ANSI emulation (line feeds are its own): bells sound, a tune
// sounds once, and what the emulation owes the line (cursor reports, DA) is sent.
void emulateReceived(Program& p, std::string_view text);
// The ANSI emulation's mark at column 80 of row 25, beside the status texts: shown while
// the emulation is on, taken away when it goes off.
void showAnsiMark(Program& p);
// Received text on the screen as the receive step shows it, for the waits that show what
// the remote sends: the strip/convert pairs applied, line feeds left out, a backspace
// erasing the character before it; with the emulation on, through it.
void showReceivedText(Program& p, std::string text);

}  // namespace telvaro

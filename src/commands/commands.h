// The command keys: every extended key reaching the terminal loop comes here. A command
// either becomes text for the loop's key step or runs and says where the loop goes on.
#pragma once

#include <ctime>
#include <string_view>

#include "program/loop_entry.h"
#include "program/program.h"

namespace telvaro {

// The build code shown by Shift-Tab.
inline constexpr std::string_view buildCode = "830424";

// Saves the cursor, records the key in commandCode and runs the key's row of the table.
LoopEntry dispatchCommand(Program& p, int extendedCode);

// The simple commands and toggles.
LoopEntry echoToggle(Program& p);
LoopEntry messagesToggle(Program& p);
// Alt-U: a ZMODEM start seen in the terminal starts the transfer, or is shown as text.
LoopEntry zmodemAutoToggle(Program& p);
LoopEntry printoutToggle(Program& p);
LoopEntry exitCommand(Program& p);
LoopEntry loggedDriveCommand(Program& p);
LoopEntry widthAlarmCommand(Program& p);
LoopEntry clearScreenCommand(Program& p);
LoopEntry breakCommand(Program& p);
// Alt-B, our own: a break of a given length, DTR or RTS set, cleared or pulsed.
LoopEntry lineControlCommand(Program& p);
LoopEntry redialHandOff(Program& p);
LoopEntry showBuildCode(Program& p);
// Alt-A: the ANSI emulation of received text from off to ANSI-BBS, to VT100, to off; the
// mark on row 25 says which.
LoopEntry ansiToggle(Program& p);
// Alt-H: the line's parameters, counts and errors in a box at the top right.
LoopEntry showLineHealth(Program& p);

// The bench keys (our own). Alt-I: time stamps off, on the screen, on the screen and in
// the capture, off again. Alt-N: the hex view on; while it is on, the send-hex prompt on
// row 25 (an empty answer turns the view off). Alt-G: the session log started or stopped.
LoopEntry stampsToggle(Program& p);
LoopEntry hexViewKey(Program& p);
LoopEntry sessionLogKey(Program& p);

// Alt-Z: the minutes of the current call in a box at rows 1 to 3, columns 39 to 78.
LoopEntry showElapsedTime(Program& p);
// Minutes from a call start ("hh:mm:ss", or "--" before any call: 0) to `now`, counted on
// the minute digits alone and across midnight.
int elapsedMinutes(std::string_view callStartTime, const std::tm& now);

// The temporary Alt keys and the command summary.
LoopEntry startAltKeyEntry(Program& p);
LoopEntry showCommandSummary(Program& p);

// The temporary-key entry (Alt-=) goes on: from its start, or after the terminal loop has
// shown the text that arrived while it waited for a key.
LoopEntry resumeTempKeyEntry(Program& p);

}  // namespace telvaro

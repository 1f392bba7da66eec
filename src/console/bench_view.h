// The bench views on the screen and the session log's life: time stamps before received
// lines, received bytes as rows of the hex view, the mode mark on row 25, and the log
// started, written on quiet, reported once when a write fails, and stopped.
#pragma once

#include <string>
#include <string_view>

#include "program/program.h"

namespace telvaro {

// The stamp for text that arrives now.
std::string stampNow(Program& p);
// Received text for the capture: stamped when the stamps go into the capture too.
std::string forCapture(Program& p, std::string_view text);

// Received bytes as rows of the hex view, from where the last row left off. A row being
// filled is drawn again as bytes come; when anything else has been written since, the
// rest of it goes on a new row under the same offset.
void showHex(Program& p, std::string_view bytes);
// The hex view ends: a row being filled stays on screen and the cursor goes under it.
void endHexView(Program& p);

// Column 1 of row 25 while time stamps are on: "t" (screen) or "T" (screen and capture),
// in the highlight colours. Drawn after row 25's help, status and temporary-key lines.
void showModeMark(Program& p);

// Starts the session log at what --log named (a file, or a directory for a fresh name),
// or under a fresh name in the current directory; the tap on the line's queue. The reason
// when it cannot, empty when it runs.
std::string startSessionLog(Program& p);
// Writes what the log holds and closes it.
void stopSessionLog(Program& p);
// The line is quiet (`idle`: the program is about to sleep without a limit) or trickles:
// what the log holds goes to the file, at once when idle, at most once a second otherwise.
// True when a failed write was reported.
bool flushSessionLog(Program& p, bool idle);
// A write of the log failed: row 25 says so, once, and the log stops. True when it did.
bool noteSessionLogFailure(Program& p);

}  // namespace telvaro

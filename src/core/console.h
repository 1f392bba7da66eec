// The console operations every command shares: writing text through the character
// writer, colours, the status and help lines, the single-key read, the line editor, and
// the end-of-command steps. Rows and columns count from 1.
#pragma once

#include <string>
#include <string_view>

#include "core/program.h"

namespace telvaro {

inline constexpr std::string_view proceedText = "===Proceed ...";
inline constexpr std::string_view helpText =
    "^PrtSc=prnt  Alt- T=tran R=recv V=view D=dial E=echo M=mesg X=exit <Home>=Help";
inline const std::string blankLine(79, ' ');

// Colours from the working settings.
void normalColours(Program& p);
void highlightColours(Program& p);
void reverseColours(Program& p);

// Writes each character through the console writer; bells sound.
void print(Program& p, std::string_view text);
// Writes the text and starts a new line.
void printLine(Program& p, std::string_view text = {});
void newLine(Program& p);
void locate(Program& p, int row, int column);
void showCursor(Program& p, bool visible);
// A number in the usual format: a blank, the digits (or "-" and digits), a blank.
std::string numberText(long value);

void beep(Program& p);
void sound(Program& p, int hertz, double ticks);
// A silent wait of n ticks (the screen is brought up to date first).
void pause(Program& p, double ticks);
// Brings the host terminal up to date: at once when `force`, otherwise at most about
// every 15 ms. Returns how many milliseconds until a change not yet shown is due (0 when
// the host terminal shows the screen as it is).
int refreshDisplay(Program& p, bool force);

KeyValue pollKey(Program& p);
// Waits for one keystroke, without echo; an extended key gives 0 now and its code on the
// next call.
char readKey(Program& p);
// The single-key reply of the commands: readKey then upper case.
char readReply(Program& p);
std::string readInputLine(Program& p, int maxLength);
std::string continueInputLine(Program& p, int maxLength, std::string text);
void toUpperCase(std::string& text);

void showStatusLine(Program& p, std::string_view text);
void showMarkedStatus(Program& p, std::string_view text);
void eraseLeft(Program& p);
void showHelpLine(Program& p);

void reopenCaptureFile(Program& p);
void reopenPrintChannel(Program& p);
// Saves the cursor and redraws row 25. Returns false when temporary Alt keys took over
// (the terminal continues at its receive step and the caller must not go on).
bool returnToTerminal(Program& p);

}  // namespace telvaro

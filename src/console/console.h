// The console operations every command shares: writing text through the character
// writer, colours, the screen and field helpers of the commands' screens, the status line
// and row 25, the single-key read and the line editor. Rows and columns count from 1.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "program/program.h"
#include "text/text.h"

namespace telvaro {

inline constexpr std::string_view proceedText = "===Proceed ...";
inline constexpr std::string_view helpText =
    "^PrtSc=prnt  Alt- T=tran R=recv V=view D=dial E=echo M=mesg X=exit <Home>=Help";
inline const std::string blankLine(79, ' ');
// The Enter key as the editors picture it: a left triangle, a line and a corner.
inline constexpr std::string_view enterKeySymbol = "\x11\xc4\xd9";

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

// --- screen helpers ---

// Writes the text through the writer from (row, column).
void printAt(Program& p, int row, int column, std::string_view text);
// One line of a box: `left`, the text cut or padded with blanks to `width`, `right`.
std::string boxLine(char left, std::string_view text, std::size_t width, char right);
// Blanks `rows` rows of `width` columns from (row, column), in the current colours,
// without moving the cursor; column 80 of row 25 is never written.
void clearArea(Program& p, int row, int column, int rows, int width);
// How showControlText shows a carriage return: as the "C/R subst." character (key texts),
// or highlighted like any other control character, as an M (the defaults table).
enum class CrShown { AsSubstitute, Highlighted };
// A text as key texts and values are shown, at the cursor, one cell per character: a
// character above 31 as itself, a carriage return as `cr` says, any other control
// character as the character 64 codes higher in the highlight colour (on the background
// in use), so nothing in the text moves the cursor. At most `limit` characters.
void showControlText(Program& p, std::string_view text, std::size_t limit = std::string_view::npos,
                     CrShown cr = CrShown::AsSubstitute);

// --- field entry ---

// An answer to a field asked at (row, column) with the line editor.
struct FieldAnswer {
  enum Kind { Kept, Cleared, Escaped, Entered } kind = Kept;
  std::string value;  // the value now: the old one unless entered or cleared
};
// Empty keeps the old value, a single blank clears it, Esc alone leaves the entry.
// Characters in `refused` are not taken (a beep), as readInputLine says.
FieldAnswer askField(Program& p, int row, int column, int maxLength, std::string_view old,
                     std::string_view refused = {});
// A line of at most `maxLength` asked at (row, column), optionally upper-cased.
std::string askLine(Program& p, int row, int column, int maxLength, bool upper);
// A one-character yes/no answer at (row, column), upper-cased: "Y" is yes, empty is
// `emptyAnswer`, anything else no.
bool askYesNo(Program& p, int row, int column, bool emptyAnswer);

void beep(Program& p);
void sound(Program& p, int hertz, double ticks);
// A silent wait of n ticks (the screen is brought up to date first).
void pause(Program& p, double ticks);
// Brings the host terminal up to date: at once when `force`, otherwise at most about
// every 15 ms. Returns how many milliseconds until a change not yet shown is due (0 when
// the host terminal shows the screen as it is).
int refreshDisplay(Program& p, bool force);
// Milliseconds until the next frame may go out (0: now).
int nextFrameMillis(Program& p);

// Thrown by the key poll when an ending signal (SIGTERM, SIGHUP, ...) came: the program's
// outermost run ends it.
struct EndingSignal {
  int signal = 0;
};
KeyValue pollKey(Program& p);
// The program's one wait: until a key may be waiting, bytes or an error reached the line
// (when `withLine`), `output` says the line's output went down, or `maxMillis` have
// passed (-1: no limit). A key about to complete on its own (a lone Esc) shortens it.
// Nothing else wakes an idle program.
void waitForInput(Program& p, bool withLine, int maxMillis, OutputWatch output = {});
// Waits for the next key value of any kind (one character, or 0 and an extended code).
KeyValue waitKey(Program& p);
// Waits for one keystroke, without echo; an extended key gives 0 now and its code on the
// next call, within the same prompt.
char readKey(Program& p);
// The second half of an extended key belongs to the prompt that read the first: a prompt
// that ends drops what is left of it, so a later question never sees it.
void discardPendingKey(Program& p);
// The single-key reply of a question: readKey, upper-cased; the question is answered, so
// an extended key's second half is dropped.
char readReply(Program& p);
// The line editor. A character that would be stored as one of `refused` (after the
// "C/R subst." character became a carriage return) beeps and is not taken.
std::string readInputLine(Program& p, int maxLength, std::string_view refused = {});
// Goes on editing `text` (already shown).
std::string continueInputLine(Program& p, int maxLength, std::string text,
                              std::string_view refused = {});
// Shows text as the line editor echoes what is typed: a control character as the one 64
// codes higher, highlighted.
void echoTyped(Program& p, std::string_view text);
// Waits for a key, or for received text: the key, or empty when received text is waiting
// and no key is.
KeyValue keyOrReceived(Program& p);

void showStatusLine(Program& p, std::string_view text);
void showMarkedStatus(Program& p, std::string_view text);
void eraseLeft(Program& p);

// --- row 25 between commands ---

// The help line (or the blank line with "Line 25 help" N); the cursor goes back to the
// saved position.
void showHelpLine(Program& p);
// The ten temporary Alt keys in their fields; the cursor goes back to the saved position.
void showTempAltKeys(Program& p);
// What row 25 shows when a command ends: while the line's tty is away, that it is; else
// the status of a transfer in progress, else the temporary Alt keys when one is set, else
// the help line.
void refreshStatusLine(Program& p);
// Row 25 says that the line's tty is away, or that it came back.
void showLinePresence(Program& p);

}  // namespace telvaro

// File transfer: the file prompt, capture to disk, text/binary/paced transmission,
// view, delete and screen dump. Its records: the transfer state every command of the
// subsystem shares, and the capture buffer. The commands the keys start (Alt-R, Alt-T,
// Alt-V, Alt-Y, Alt-S) are declared with the other commands in commands/commands.h.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/loop_entry.h"

namespace telvaro {

struct Program;

struct TransferState {
  bool receiveActive = false;
  std::string receiveMode, receiveFileName, lastReceiveName;
  bool transmitActive = false;
  std::string transmitMode, transmitFileName, lastTransmitName;
  std::string pacingPrompt;
  int pacingSeconds = 0;
  std::string viewFileName, lastViewName, lastSpec;
  bool cancelRequested = false;
  // The status line of the receive or transmission in progress (" Receiving ..."), shown
  // again on row 25 whenever a command ends; empty while none runs.
  std::string transferStatus;
};

// Five slots of up to 255 received characters, written to disk only while the remote is
// stopped.
struct CaptureBuffer {
  static constexpr std::size_t slotLength = 255;
  std::array<std::string, 6> slot;  // 1 to 5; [0] unused
  int currentSlot = 1;              // the slot being filled; 1 when empty
  bool flushPending = false;        // XOFF went out for a write-out, due once the line is quiet
};

// --- the file prompt ---

// The command that asks for a file.
enum class FileCommand { Receive, Transmit, View, Delete };

// Asks for the file specification with its option after "=", lists directories on "?",
// checks the option against the line, opens the file and hands over to the command's
// own part (startCapture, startTransmission, startView, startDelete); or cancels. An
// option changes only what the command itself runs: "=B" or "=P" given to another
// command never touches a transmission under way.
LoopEntry askFileSpecification(Program& p, FileCommand command);
// The listing of an answer that begins with "?": "?" alone, "?B:", "? A*.TXT".
void listFiles(Program& p, std::string_view request);
// "A: drive avail. space =  123456 " for a two-character drive text; "DISK NOT READY!"
// when its binding leads to no directory; nothing for a text that names no drive.
void showFreeSpace(Program& p, std::string_view drive);

// --- receive to file ---

// After the prompt has opened receiveFileName on the capture channel: the message to the
// remote, the status line, receiveActive; XMODEM goes on to startXmodemReceive.
LoopEntry startCapture(Program& p);
// The file opened for appending on the capture channel, the buffer emptied.
void openCapture(Program& p, std::string_view name);
// Stops the remote (only while a file is open), writes out what is held, closes the
// channel. XOFF stays in force: the caller releases the remote with sendXonIfIdle.
void closeCapture(Program& p);
// stopCapture's steps without the return to the terminal: the receive ends, with its
// messages on the screen and to the remote. Also where a failed write-out ends it.
void endCapture(Program& p);
// A received chunk (line feeds still in it) for the capture buffer.
void appendReceived(Program& p, std::string_view text);
// Writes the buffer out if a write-out is pending and the line is quiet, then releases
// the remote. The serial line runs it in place of its XON while a write-out is pending.
void tryFlush(Program& p);
// Slots 1 to the current one to the capture file, in one write. The slots are emptied
// first, so a write that fails halfway never writes any part twice.
void writeHeldCapture(Program& p);
// The end of a command that borrowed or closed the capture channel: the capture file is
// open on it again while a text capture is active, and XON goes out if it is due.
void reopenCaptureFile(Program& p);
// Start-up's reset of the capture: empty buffer, no write-out pending, and the serial
// line's XON gated by tryFlush.
void resetCapture(Program& p);

// --- view and delete, after the prompt opened the file on the print channel ---

LoopEntry startView(Program& p);
LoopEntry startDelete(Program& p, const std::string& specification);

// --- hand-overs to the parts built on the prompt ---

// Text, binary and paced transmission: transmitFileName is open for reading on the print
// channel, transmitMode says how to send it.
LoopEntry startTransmission(Program& p);
// XMODEM receive: receiveFileName is open on the capture channel as an empty file of
// 128-byte records, receiveActive is set and the status line shows the receive.
LoopEntry startXmodemReceive(Program& p);
// The terminal pass hands control to a transmission in progress (step 1).
LoopEntry continueTransmission(Program& p);

}  // namespace telvaro

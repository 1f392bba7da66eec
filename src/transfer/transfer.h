// File transfer: the file prompt, capture to disk, text/binary/paced transmission,
// view, delete and screen dump. Its records (the transfer state every command of the
// subsystem shares, and the capture buffer) are in program/.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/disk.h"
#include "program/loop_entry.h"
#include "program/transfer_state.h"

namespace telvaro {

struct Program;

// --- the commands the keys start ---

LoopEntry startReceiveCommand(Program& p);   // Alt-R, PgDn
LoopEntry stopCapture(Program& p);           // Alt-R during a receive
LoopEntry startTransmitCommand(Program& p);  // Alt-T, PgUp
LoopEntry startViewCommand(Program& p);      // Alt-V
LoopEntry startDeleteCommand(Program& p);    // Alt-Y
LoopEntry screenDump(Program& p);            // Alt-S

// --- the file prompt ---

// The command that asks for a file.
enum class FileCommand { Receive, Transmit, View, Delete };

// Asks for the file name with its option after "=", lists directories on "?",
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

// After the prompt has opened receiveFileName on the capture channel (for XMODEM a new
// file of records beside it): the message to the remote, the status line, receiveActive;
// XMODEM goes on to startXmodemReceive (below).
LoopEntry startCapture(Program& p);
// The file opened for appending on the capture channel, the buffer emptied. The screen
// dump opens its file FileMode::AppendWhole.
void openCapture(Program& p, std::string_view name, FileMode mode = FileMode::Append);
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
// The end of a command that borrowed or closed the capture channel: the capture file is
// open on it again while a text capture is active, and XON goes out if it is due.
void reopenCaptureFile(Program& p);
// Start-up's reset of the capture: empty buffer, no write-out pending, and the serial
// line's XON gated by tryFlush.
void resetCapture(Program& p);

// --- view and delete, after the prompt opened the file on the print channel ---

LoopEntry startView(Program& p);
LoopEntry startDelete(Program& p, const std::string& fileName);

// --- transmission ---

// After the prompt opened transmitFileName for reading on the print channel: the status
// line, the message to the remote, transmitActive; then the file goes out as
// transmitMode says, or XMODEM goes on to startXmodemTransmit (below).
LoopEntry startTransmission(Program& p);
// Each terminal pass starts by handing control to a transmission in progress. It goes
// on at its resume point, exactly where a command key taken in mid-record left it.
LoopEntry continueTransmission(Program& p);
enum class TransmissionEnd { Terminated, Completed };
// The end of a transmission (Alt-T ends it as terminated): the messages on the screen
// and to the remote, the file closed.
LoopEntry stopTransmission(Program& p, TransmissionEnd how);
// A figure of a transfer on row 25 from column 74 (over the status line's end), at most
// to column 79: one longer than that (a count of blocks) starts further left, without its
// trailing blank, so that it still shows whole. The cursor stays where it was.
void showProgressFigure(Program& p, std::string_view figure);
// Record n of the file being transmitted, up to the length the file had when the
// transmission started. A file cut shorter since is failure 62: its end is never passed
// off as the file's.
std::string readTransmittedRecord(Program& p, std::uintmax_t n);
// Row 25 while a receive or a transmission runs.
std::string receiveStatusText(const TransferState& t);
std::string transmitStatusText(const TransferState& t);

// --- XMODEM in the running program (xmodem_transfers.cpp) ---

// The receive after the file prompt: receiveFileName has a new, empty file of records
// beside it on the capture channel, receiveActive is set and the status line shows the
// receive. A complete file takes the name at the end marker; a cancelled or failed
// receive leaves an existing file as it was, and a new name with the blocks accepted.
// Ends through stopCapture.
LoopEntry startXmodemReceive(Program& p);
// The transmission after startTransmission's set-up: transmitFileName is open for reading
// on the print channel, transmitActive is set and row 25 shows the number of blocks. Ends
// through stopTransmission: completed only when the end marker was acknowledged.
LoopEntry startXmodemTransmit(Program& p);
// The terminal was entered with an XMODEM transmission active: it ends at the sender's
// cancel step (CAN sent), then as terminated.
LoopEntry cancelXmodemTransmission(Program& p);
// The name of an XMODEM mode in the texts: "XMODEM" ("=X", and any other mode),
// "XMODEM-CRC", "XMODEM-1K", "YMODEM".
std::string_view xmodemName(TransferMode mode);
// The prompt's check of a YMODEM receive: a drive alone ("A:"), bound to a directory.
// Failure 64 for anything else, 71 for a drive not ready.
void checkBatchDrive(Program& p, const std::string& fileName);
// The prompt's open of a YMODEM send: the file named, or every file a wild card matches
// (53 when none does), as TransferState::batchFiles; the first on the print channel.
void openBatch(Program& p, const std::string& fileName);
// The blocks of the file to send on row 25, as the transmission's variant sends them.
void showBlocksToSend(Program& p);
// The terminal saw a ZMODEM start (TerminalState::zmodemSeen): a sender's request starts
// the receive into the logged drive at once; a receiver waiting opens the transmit prompt,
// where an answer without an option is sent with ZMODEM.
LoopEntry zmodemSighted(Program& p);

}  // namespace telvaro

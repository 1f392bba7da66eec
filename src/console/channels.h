// The two file channels the commands share. The print channel holds the printer during
// printout and the file being transmitted, viewed or deleted; the printer has a place of
// its own on it, so switching printout on never takes a transmission's file away. The
// capture channel holds the capture file, the file received with XMODEM, or for a moment
// the screen-dump file. Each holds at most one open file; opening closes what it held.
//
// close reports a failure (a printer job the spooler refuses, a late write error of the
// disk); closeQuietly does not, for the trap and the program's end, where the device may
// be the one that just failed.
#pragma once

#include <memory>
#include <string_view>

#include "platform/disk.h"
#include "platform/platform.h"
#include "program/file_channels.h"

namespace telvaro {

struct Program;

// The printer named by "Print port". Failures 24, 25, 27.
void openPrinter(Program& p);
void closePrinter(Program& p);
void closePrinterQuietly(Program& p);

void openPrintFile(Program& p, std::string_view name, FileMode mode);
void closePrintFile(Program& p);
void closePrintFileQuietly(Program& p);

void openCaptureChannel(Program& p, std::string_view name, FileMode mode);
void closeCaptureChannel(Program& p);
void closeCaptureChannelQuietly(Program& p);

// The end of a transmit, view or delete: the file it held is closed. A transmission still
// active takes its file back for reading when it goes on. The printer keeps its own place
// throughout.
void reopenPrintChannel(Program& p);

// Slots 1 to the current one to the capture file, in one write. The slots are emptied
// first, so a write that fails halfway never writes any part twice.
void writeHeldCapture(Program& p);

// Every channel and the serial line, quietly; held capture text is written out first, and
// what the session log holds after the line is closed.
void closeEveryFile(Program& p);

}  // namespace telvaro

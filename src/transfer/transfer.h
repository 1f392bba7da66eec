// File transfer: the file prompt, capture to disk, text/binary/paced transmission,
// view, delete and screen dump. Its records: the transfer state every command of the
// subsystem shares, and the capture buffer.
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

// The terminal pass hands control to a transmission in progress (step 1).
LoopEntry continueTransmission(Program& p);
// A received chunk (line feeds still in it) for the capture buffer.
void appendReceived(Program& p, std::string_view text);
// Writes the buffer out if a write-out is pending and the line is quiet, then releases
// the remote. The serial line runs it in place of its XON while a write-out is pending.
void tryFlush(Program& p);
// Slots 1 to the current one to the capture file, then empties them.
void writeHeldCapture(Program& p);
// The end of a command that borrowed or closed the capture channel: the capture file is
// open on it again while a receive is active, and XON goes out if it is due.
void reopenCaptureFile(Program& p);
// Start-up's reset of the capture: empty buffer, no write-out pending, and the serial
// line's XON gated by tryFlush.
void resetCapture(Program& p);

}  // namespace telvaro

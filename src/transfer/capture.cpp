// Receive to file: the capture buffer of five slots, written to the capture file only
// while the remote is stopped with XOFF and the line has gone quiet.
//
// The slots are never overrun: a remote that ignores XOFF and fills the last slot gets
// its text written out at once, in order. A write that fails drops what it could not
// write (so nothing is written twice, nor retried without end), the trap reports it, and
// the receive ends.
#include <string>

#include "console/channels.h"
#include "transfer/command_end.h"
#include "console/console.h"
#include "program/program.h"
#include "errors/errors.h"
#include "serial/serial.h"
#include "transfer/transfer.h"

namespace telvaro {

namespace {

constexpr int slotCount = 5;
// XOFF goes out when this slot is started.
constexpr int xoffSlot = 3;

// XON waits for a pending write-out: the capture sends it once its text is on disk.
bool captureHoldsXon(Program& p) {
  if (!p.capture.flushPending) return false;
  tryFlush(p);
  return true;
}

// The capture file's own resume scope. False when it failed: the trap has reported it,
// and a receive still active is ended here.
template <class Body>
bool onCaptureFile(Program& p, Body&& body) {
  if (trapped(p, Site::CaptureFile, Resume::ReceiveCommand, body)) return true;
  if (p.transfer.receiveActive) endCapture(p);
  return false;
}

// The held text to the capture file; false when the write failed.
bool writeOut(Program& p) {
  return onCaptureFile(p, [&] { writeHeldCapture(p); });
}

// The slot after the current one. Past the last one, the remote went on sending after
// XOFF: what the slots hold is written out now rather than overrun.
void nextSlot(Program& p) {
  CaptureBuffer& buffer = p.capture;
  if (buffer.currentSlot == slotCount) {
    writeOut(p);
    return;
  }
  ++buffer.currentSlot;
  if (buffer.currentSlot >= xoffSlot) {
    sendXoff(p);
    buffer.flushPending = true;
  }
}

// Until the queue stays unchanged for one quiet wait; a full queue counts as quiet, so
// this ends.
// A full queue counts as quiet, but a slow remote that ignores XOFF takes minutes to fill
// it at 300 baud, the keys unread meanwhile: after ten seconds the held text is written
// anyway. What still comes stays in the queue for the terminal, nothing of it lost.
void waitUntilQuiet(Program& p) {
  constexpr double limitTicks = 10 * ticksPerSecond;
  const double end = p.os.clock.ticks() + limitTicks;
  while (!waitForQuiet(p) && p.os.clock.ticks() < end) {
  }
}

}  // namespace

void resetCapture(Program& p) {
  p.capture = CaptureBuffer{};
  p.line.xonGate = captureHoldsXon;
}

void openCapture(Program& p, std::string_view name, FileMode mode) {
  openCaptureChannel(p, name, mode);
  p.capture = CaptureBuffer{};
}

void appendReceived(Program& p, std::string_view text) {
  CaptureBuffer& buffer = p.capture;
  while (!text.empty()) {
    std::string& slot = buffer.slot[buffer.currentSlot];
    const std::size_t room = CaptureBuffer::slotLength - slot.size();
    if (room == 0) {
      nextSlot(p);
      // A write-out that failed has ended the receive: the rest is not captured.
      if (!p.transfer.receiveActive) return;
      continue;
    }
    const std::size_t taken = std::min(room, text.size());
    slot.append(text.substr(0, taken));
    text.remove_prefix(taken);
  }
  tryFlush(p);
}

void tryFlush(Program& p) {
  CaptureBuffer& buffer = p.capture;
  if (!buffer.flushPending) return;
  // More text is on its way while anything waits, in the queue or still in the device;
  // the next chunk tries again.
  if (!receiveEmpty(p)) return;
  receiveArrived(p);
  if (!receiveEmpty(p)) return;
  if (!waitForQuiet(p) || !receiveEmpty(p)) return;
  const bool written = writeOut(p);
  buffer.flushPending = false;
  // A failed write-out has ended the receive, which released the remote itself.
  if (written) sendXonIfIdle(p);
}

void closeCapture(Program& p) {
  CaptureBuffer& buffer = p.capture;
  if (p.captureChannel.file.isOpen()) {
    // Only with a file open: an XOFF byte would abort a dial under way on the network modem.
    buffer.flushPending = true;
    try {
      // A line that is away sends nothing more, and takes no XOFF.
      if (!p.line.away) {
        sendXoff(p);
        waitUntilQuiet(p);
      }
    } catch (const Failure&) {
      // A line that cannot be stopped does not cost the held text; its failure is the one
      // that goes on to the trap.
      trapped(p, Site::CaptureFile, Resume::ReceiveCommand, [&] { writeHeldCapture(p); });
      closeCaptureChannelQuietly(p);
      p.capture = CaptureBuffer{};
      throw;
    }
    if (writeOut(p)) onCaptureFile(p, [&] { closeCaptureChannel(p); });
    closeCaptureChannelQuietly(p);
  }
  p.capture = CaptureBuffer{};
}

void reopenCaptureFile(Program& p) {
  const TransferState& t = p.transfer;
  const bool capturing = t.receiveActive && t.receiveMode == TransferMode::Text;
  if (capturing && p.captureChannel.file.name() != t.receiveFileName) {
    closeCapture(p);
    onCaptureFile(p, [&] { openCapture(p, t.receiveFileName); });
  }
  if (p.term.xoffSent) sendXonIfIdle(p);
}

LoopEntry startReceiveCommand(Program& p) {
  p.transfer.receiveMode = TransferMode::Text;
  beep(p);
  printLine(p);
  printLine(p, "===RECEIVE A FILE===");
  showFreeSpace(p, p.settings.loggedDrive);
  return askFileSpecification(p, FileCommand::Receive);
}

LoopEntry startCapture(Program& p) {
  TransferState& t = p.transfer;
  // XMODEM has its empty file of 128-byte records from the prompt already, beside the file
  // named: that one is replaced only by a complete file, never deleted up front.
  const bool xmodem = isXmodemMode(t.receiveMode);
  if (!xmodem && p.settings.messagesOn) send(p, "\a\r===READY TO RECEIVE===\r");
  t.transferStatus = receiveStatusText(t);
  showStatusLine(p, t.transferStatus);
  t.receiveActive = true;
  if (xmodem) return startXmodemReceive(p);
  LoopEntry next = endCommand(p);
  next.entry = Entry::ReceiveStep;
  return next;
}

std::string receiveStatusText(const TransferState& t) {
  return " Receiving " + t.lastReceiveName + "  (ALT-R to Terminate)";
}

void endCapture(Program& p) {
  TransferState& t = p.transfer;
  t.receiveActive = false;
  t.receiveMode = TransferMode::Text;
  t.transferStatus = t.transmitActive ? transmitStatusText(t) : "";
  beep(p);
  printLine(p);
  printLine(p, "===RECEIPT OF FILE " + t.receiveFileName + " TERMINATED===");
  printLine(p);
  closeCapture(p);
  sendXonIfIdle(p);
  p.term.savedRow = p.screen.row();
  p.term.savedColumn = p.screen.column();
  refreshStatusLine(p);
  if (p.settings.messagesOn && !p.line.away) send(p, "\a\r===FILE RECEIVED===\r");
}

LoopEntry stopCapture(Program& p) {
  endCapture(p);
  return endCommand(p);
}

}  // namespace telvaro

#include "transfer/transfer.h"

#include "core/program.h"
#include "serial/serial.h"

namespace telvaro {

namespace {

// XON waits for a pending write-out: the capture sends it once its text is on disk.
bool captureHoldsXon(Program& p) {
  if (!p.capture.flushPending) return false;
  tryFlush(p);
  return true;
}

}  // namespace

// The transmit engines come with the file transfer commands; until then no transmission
// can be active.
LoopEntry continueTransmission(Program& p) {
  p.transfer.transmitActive = false;
  return {};
}

// The capture comes with the receive command; until then nothing is captured.
void appendReceived(Program&, std::string_view) {}

void tryFlush(Program& p) {
  p.capture.flushPending = false;
}

void writeHeldCapture(Program& p) {
  CaptureBuffer& buffer = p.capture;
  // Slot by slot, so that a write that fails halfway never writes a slot twice later.
  for (int s = 1; s <= buffer.currentSlot; ++s) {
    if (!buffer.slot[s].empty()) p.captureChannel.file.append(buffer.slot[s]);
    buffer.slot[s].clear();
  }
  buffer.currentSlot = 1;
}

void reopenCaptureFile(Program& p) {
  if (p.transfer.receiveActive && !p.captureChannel.file.isOpen())
    openCaptureChannel(p, p.transfer.receiveFileName, FileMode::Append);
  if (p.term.xoffSent) sendXonIfIdle(p);
}

void resetCapture(Program& p) {
  p.capture = CaptureBuffer{};
  p.line.xonGate = captureHoldsXon;
}

}  // namespace telvaro

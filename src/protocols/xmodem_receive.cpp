// The receiver: the steps of startXmodemReceive as states, so that the error trap can
// continue a transfer at its recovery or cancel step after a failure unwound it.
#include <string>
#include <utility>

#include "text/text.h"
#include "protocols/xmodem.h"

namespace telvaro {

using namespace xmodem;

namespace {

constexpr int rejectLimit = 12;

bool startsBlock(std::string_view chunk) {
  return !chunk.empty() && (chunk[0] == SOH || chunk[0] == EOT || chunk[0] == CAN);
}

}  // namespace

ReceiveEnd XmodemReceiver::run() {
  io_.printLine("===RECEIVE FILE WITH XMODEM===");
  io_.printLine();
  buffer_.clear();
  blockCount_ = 1;
  blockNumber_ = 1;
  errorCount_ = 0;
  toldOfLargeBlocks_ = false;
  io_.printLine("***Holding for Start...");
  io_.purgeLine();
  io_.sendByte(NAK);
  return go(Step::WaitForStart);
}

ReceiveEnd XmodemReceiver::resumeAfterLineError() {
  // What arrived with the error cannot be trusted: the block goes again.
  buffer_.clear();
  io_.purgeLine();
  return go(Step::Reject);
}

ReceiveEnd XmodemReceiver::cancel() {
  return go(Step::Cancel);
}

ReceiveEnd XmodemReceiver::go(Step step) {
  while (step != Step::Ended) {
    switch (step) {
      case Step::WaitForStart:
        step = waitForBlockStart();
        break;
      case Step::Assemble:
        step = assemble();
        break;
      case Step::Evaluate:
        step = evaluate();
        break;
      case Step::Reject:
        step = reject({});
        break;
      case Step::Next:
        step = next();
        break;
      case Step::Cancel:
        io_.printLine("***Cancelled by Receiver");
        io_.send(cancelBytes);
        io_.purgeLine();
        step = end(ReceiveEnd::CancelledByReceiver);
        break;
      case Step::Ended:
        break;
    }
  }
  return end_;
}

XmodemReceiver::Step XmodemReceiver::waitForBlockStart() {
  waits_.beginWait();
  // One read of the wait: true when it brought a block start or a cancel key.
  auto read = [&] {
    std::string chunk = io_.readChunk();
    waits_.checkCancelKey();
    if (waits_.cancelRequested) return true;
    // A sender of 1K blocks would otherwise hear NAKs for a hundred seconds and nothing
    // on this side would say why.
    if (chunk.starts_with(STX) && !std::exchange(toldOfLargeBlocks_, true))
      io_.printLine("***Sender sends 1K blocks, not spoken here: set it to 128-byte checksum");
    if (!startsBlock(chunk)) return false;
    buffer_ += chunk;
    return true;
  };
  for (;;) {
    if (read()) break;
    io_.purgeLine();
    io_.sendByte(NAK);
    // A sender that answers this NAK is taken at once, not when the timer runs out;
    // anything else that comes meanwhile is dropped.
    bool taken = false;
    while (!taken && !waits_.timerExpired()) taken = read();
    if (taken) break;
    if (waits_.countTimeout()) break;
  }
  return waits_.cancelRequested ? Step::Cancel : Step::Assemble;
}

XmodemReceiver::Step XmodemReceiver::assemble() {
  while (buffer_.size() < blockSize) {
    std::string chunk = io_.readChunk();
    if (chunk.empty()) break;
    buffer_ += chunk;
  }
  return Step::Evaluate;
}

XmodemReceiver::Step XmodemReceiver::evaluate() {
  switch (evaluateBuffer(buffer_, blockNumber_)) {
    case BlockVerdict::Timeout:
      io_.printLine("***Timeout");
      io_.purgeLine();
      io_.sendByte(NAK);
      return Step::WaitForStart;
    case BlockVerdict::HeaderError:
      io_.printLine("**Error in SOH");
      buffer_.clear();
      io_.sendByte(NAK);
      return Step::WaitForStart;
    case BlockVerdict::Repeat:
      // Its ACK was lost: acknowledged again, not written again, and the next block is
      // awaited without a NAK that would make the sender repeat that one too.
      io_.printLine("**Requesting Next Block");
      io_.sendByte(ACK);
      buffer_.clear();
      return Step::WaitForStart;
    case BlockVerdict::Long:
      return reject("**Long  Block in #");
    case BlockVerdict::Short:
      return reject("**Short Block in #");
    case BlockVerdict::NumberError:
      return reject("**Block # Error in #");
    case BlockVerdict::ComplementError:
      return reject("**Complement Error in #");
    case BlockVerdict::ChecksumError:
      return reject("**Checksum Error in #");
    case BlockVerdict::EndOfFile:
      io_.endOfFile();
      io_.printLine("***End of File - verified");
      io_.sendByte(ACK);
      return end(ReceiveEnd::Complete);
    case BlockVerdict::Cancel:
      io_.printLine("***Cancelled by Transmitter");
      return end(ReceiveEnd::CancelledByTransmitter);
    case BlockVerdict::Accept:
      return accept();
  }
  return Step::Cancel;
}

XmodemReceiver::Step XmodemReceiver::accept() {
  io_.print("Received Block #" + numberText(blockCount_));
  io_.writeRecord(blockCount_, std::string_view(buffer_).substr(3, dataSize));
  blockNumber_ = static_cast<std::uint8_t>(blockNumber_ + 1);
  ++blockCount_;
  io_.sendByte(ACK);
  io_.printLine("- verified");
  errorCount_ = 0;
  return Step::Next;
}

XmodemReceiver::Step XmodemReceiver::reject(std::string_view message) {
  if (!message.empty()) io_.printLine(std::string(message) + numberText(blockCount_));
  io_.sendByte(NAK);
  return ++errorCount_ >= rejectLimit ? Step::Cancel : Step::Next;
}

XmodemReceiver::Step XmodemReceiver::next() {
  buffer_.clear();
  waits_.checkCancelKey();
  return waits_.cancelRequested ? Step::Cancel : Step::Assemble;
}

XmodemReceiver::Step XmodemReceiver::end(ReceiveEnd how) {
  end_ = how;
  return Step::Ended;
}

}  // namespace telvaro

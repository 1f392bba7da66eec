// The sender: the steps of startXmodemTransmit as states. The next block is built while
// the current one is on its way, so a re-send always repeats the current block.
#include <algorithm>
#include <string>
#include <utility>

#include "text/text.h"
#include "protocols/xmodem.h"

namespace telvaro {

using namespace xmodem;

namespace {

constexpr int errorLimit = 12;

}  // namespace

TransmitEnd XmodemSender::run() {
  io_.printLine("===TRANSMIT FILE WITH XMODEM===");
  io_.printLine();
  blockCount_ = bytesSent_ = 0;
  errorCount_ = 0;
  started_ = lastBlockSent_ = eotSent_ = toldOfCrc_ = false;
  fileLength_ = io_.fileLength();
  if (fileLength_ > 0)
    prepareBlock();
  else
    lastBlockSent_ = true;  // nothing to send but the end marker
  io_.printLine("***Holding for Start...");
  io_.purgeLine();
  waits_.beginWait();
  return go(Step::AwaitStart);
}

TransmitEnd XmodemSender::resumeAfterLineError() {
  // The reply was lost in the error: taken as a NAK, so the limit still holds. What came
  // with it cannot be trusted, nor taken as the answer to what goes next.
  io_.purgeLine();
  if (!started_) return go(Step::AwaitStart);
  if (++errorCount_ > errorLimit) return go(Step::ByTransmitter);
  return go(eotSent_ ? Step::SendEot : Step::Resend);
}

TransmitEnd XmodemSender::cancel() {
  return go(Step::ByTransmitter);
}

TransmitEnd XmodemSender::go(Step step) {
  for (;;) {
    switch (step) {
      case Step::AwaitStart:
        step = awaitStart();
        break;
      case Step::Send:
        step = send();
        break;
      case Step::AwaitReply:
        step = awaitReply();
        break;
      case Step::Resend:
        step = resend();
        break;
      case Step::SendEot:
        step = sendEot();
        break;
      case Step::Done:
        return TransmitEnd::Complete;
      case Step::ByReceiver:
        io_.printLine();
        io_.print("***Cancelled by Receiver");
        return TransmitEnd::CancelledByReceiver;
      case Step::ByTransmitter:
        io_.printLine();
        io_.print("***Cancelled by Transmitter");
        io_.send(cancelBytes);
        return TransmitEnd::CancelledByTransmitter;
      case Step::NotAcknowledged:
        // The receiver may have ended with the file and its last ACK lost on the way:
        // this is no cancel, but no completed file either.
        io_.printLine();
        io_.print("***End Marker not acknowledged");
        return TransmitEnd::NotAcknowledged;
    }
  }
}

void XmodemSender::prepareBlock() {
  ++blockCount_;
  bytesSent_ += dataSize;
  std::string data = io_.readRecord(blockCount_);
  // Past the end of the file the block is filled with NUL, whatever the record held.
  const std::int64_t left = fileLength_ - (bytesSent_ - static_cast<std::int64_t>(dataSize));
  if (left < static_cast<std::int64_t>(data.size()))
    data.resize(static_cast<std::size_t>(std::max<std::int64_t>(left, 0)));
  prepared_ = buildBlock(static_cast<std::uint8_t>(blockCount_ % 256), data);
}

XmodemSender::Step XmodemSender::awaitStart() {
  for (;;) {
    const std::string chunk = io_.readChunk();
    for (char c : chunk) {
      if (c == NAK) return fileLength_ > 0 ? Step::Send : Step::SendEot;
      if (c == CAN) return Step::ByReceiver;
      // Anything else is skipped, the CRC request "C" among it.
    }
    // A receiver that insists on CRC would wait out the hundred seconds with nothing on
    // this side to say why. Only a read of nothing but requests is one: text from the
    // remote (a modem's "CONNECT") is not.
    if (!chunk.empty() && chunk.find_first_not_of(crcRequest) == std::string::npos &&
        !std::exchange(toldOfCrc_, true))
      io_.printLine("***Receiver asks for CRC, not spoken here: set it to checksum");
    waits_.checkCancelKey();
    if (waits_.cancelRequested) return Step::ByTransmitter;
    if (waits_.timerExpired() && waits_.countTimeout()) return Step::ByTransmitter;
  }
}

XmodemSender::Step XmodemSender::send() {
  current_ = prepared_;
  io_.print("Sending Block #" + numberText(blockCount_));
  io_.send(current_);
  started_ = true;
  if (bytesSent_ < fileLength_)
    prepareBlock();
  else
    lastBlockSent_ = true;
  waits_.beginWait();
  return Step::AwaitReply;
}

XmodemSender::Step XmodemSender::awaitReply() {
  for (;;) {
    const std::string reply = io_.readChunk();
    // The keys are looked at after every reply: a receiver that answers at once would
    // otherwise leave no moment for Alt-T.
    waits_.checkCancelKey();
    if (waits_.cancelRequested) return Step::ByTransmitter;
    if (reply == std::string_view(&ACK, 1)) {
      errorCount_ = 0;
      io_.printLine("- verified ");
      if (!lastBlockSent_) return Step::Send;
      return eotSent_ ? Step::Done : Step::SendEot;
    }
    if (reply == std::string_view(&NAK, 1)) {
      if (++errorCount_ > errorLimit) return Step::ByTransmitter;
      return eotSent_ ? Step::SendEot : Step::Resend;
    }
    if (isCancel(reply)) return Step::ByReceiver;
    // Any other reply is ignored; the timer keeps running.
    if (waits_.timerExpired()) {
      if (waits_.countTimeout()) return eotSent_ ? Step::NotAcknowledged : Step::ByTransmitter;
      return eotSent_ ? Step::SendEot : Step::Resend;
    }
  }
}

XmodemSender::Step XmodemSender::resend() {
  if (++errorCount_ > errorLimit) return Step::ByTransmitter;
  io_.printLine();
  io_.print("***Re-sending block...");
  io_.send(current_);
  waits_.beginWait();
  return Step::AwaitReply;
}

XmodemSender::Step XmodemSender::sendEot() {
  io_.sendByte(EOT);
  io_.print("***Sending End Marker ");
  started_ = true;
  // The expiries of the end marker's wait add up over its repeats, so a receiver that
  // is gone (its last ACK lost) ends the wait after ten of them.
  if (!eotSent_) {
    waits_.beginWait();
  } else {
    waits_.cancelRequested = false;
    waits_.startTimer();
  }
  eotSent_ = true;
  return Step::AwaitReply;
}

}  // namespace telvaro

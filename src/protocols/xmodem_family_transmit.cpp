// The family's sender: the checksum sender's steps, started by the receiver's request
// ('C', NAK or 'G'), with 1K blocks, YMODEM's block 0 per file and YMODEM-G's stream.
#include <algorithm>
#include <string>
#include <utility>

#include "protocols/xmodem_family.h"
#include "text/text.h"

namespace telvaro {

using namespace xmodem;

namespace {

constexpr int errorLimit = 12;
// A 1K block refused this often in a row goes again as 128-byte blocks.
constexpr int largeRefusalLimit = 3;

bool isFamilyCancel(std::string_view reply) {
  return reply.find("\x18\x18") != std::string_view::npos;
}

bool isStartRequest(char c, XmodemVariant variant) {
  return c == crcRequest || c == NAK || (c == streamingRequest && isBatch(variant));
}

}  // namespace

TransmitEnd FamilySender::run() {
  io_.printLine("===TRANSMIT FILE WITH " + std::string(variantName(variant_)) + "===");
  io_.printLine();
  files_ = 0;
  errorCount_ = 0;
  negotiated_ = streaming_ = false;
  check_ = BlockCheck::Crc;
  blockCount_ = offset_ = acknowledged_ = 0;
  prepared_.offset = -1;
  large_ = variant_ != XmodemVariant::Crc;
  fileLength_ = isBatch(variant_) ? 0 : io_.fileLength();
  io_.printLine("***Holding for Start...");
  earlyRequest_ = dropWaitingSaveRequest();
  if (isBatch(variant_)) return go(waitForStart(Step::SendHeader));
  return go(waitForStart(fileLength_ > 0 ? Step::Send : Step::SendEot));
}

TransmitEnd FamilySender::resumeAfterLineError() {
  // The reply was lost in the error: taken as a refusal, so the limit still holds.
  io_.purgeLine();
  if (awaitingStart_) return go(Step::AwaitStart);
  if (streaming_ && phase_ == Phase::Data)
    return go(offset_ < fileLength_ ? Step::Send : Step::SendEot);
  if (++errorCount_ > errorLimit) return go(Step::ByTransmitter);
  return go(phase_ == Phase::Eot ? Step::SendEot : Step::Resend);
}

TransmitEnd FamilySender::cancel() {
  return go(Step::ByTransmitter);
}

TransmitEnd FamilySender::go(Step step) {
  for (;;) {
    switch (step) {
      case Step::AwaitStart:
        step = awaitStart();
        break;
      case Step::SendHeader:
        step = sendHeader();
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
        io_.printLine();
        io_.print("***End Marker not acknowledged");
        return TransmitEnd::NotAcknowledged;
    }
  }
}

// What waits on the line goes, save a start request at its very end: a receiver started
// before the command has asked already, and asks again only seconds later (lrzsz's after
// ten). At most a few reads' worth is looked at; the rest is dropped unseen.
char FamilySender::dropWaitingSaveRequest() {
  std::string last;
  for (int round = 0; round < 4; ++round) {
    std::string more = io_.takeWaiting();
    if (more.empty()) break;
    last = std::move(more);
  }
  io_.purgeLine();
  return !last.empty() && isStartRequest(last.back(), variant_) ? last.back() : '\0';
}

// A new wait for the receiver's request, which leads to `then`.
FamilySender::Step FamilySender::waitForStart(Step then) {
  afterStart_ = then;
  waits_.beginWait();
  return Step::AwaitStart;
}

FamilySender::Step FamilySender::awaitStart() {
  awaitingStart_ = true;
  for (;;) {
    const std::string chunk =
        earlyRequest_ ? std::string(1, std::exchange(earlyRequest_, '\0')) : io_.readChunk();
    if (isFamilyCancel(chunk)) return Step::ByReceiver;
    const auto found = std::find_if(chunk.begin(), chunk.end(),
                                    [this](char c) { return isStartRequest(c, variant_); });
    if (found != chunk.end()) {
      // The first request decides the check (and the stream) for the whole transfer.
      if (!std::exchange(negotiated_, true)) {
        check_ = *found == NAK ? BlockCheck::Checksum : BlockCheck::Crc;
        streaming_ = *found == streamingRequest;
      }
      awaitingStart_ = false;
      return afterStart_;
    }
    waits_.checkCancelKey();
    if (waits_.cancelRequested) return Step::ByTransmitter;
    if (waits_.timerExpired() && waits_.countTimeout()) return Step::ByTransmitter;
  }
}

FamilySender::Step FamilySender::sendHeader() {
  const std::optional<BatchFile> next = io_.nextFile();
  BatchFile file;
  if (next) {
    file = *next;
    fileLength_ = file.size = io_.fileLength();
    phase_ = Phase::Header;
    blockCount_ = offset_ = acknowledged_ = 0;
    prepared_.offset = -1;
    large_ = true;
    largeRefusals_ = 0;
  } else {
    phase_ = Phase::BatchEnd;
  }
  const std::string data = buildBatchHeader(file);
  current_ = buildFamilyBlock(0, data, data.size(), check_);
  currentData_ = 0;
  io_.print(next ? "Sending Block #" + numberText(0) : std::string("***Sending End of Batch "));
  io_.send(current_);
  waits_.beginWait();
  if (!streaming_) return Step::AwaitReply;
  // A stream waits for no ACK of block 0: the receiver's next request is its answer.
  if (next) {
    io_.printLine();
    return waitForStart(fileLength_ > 0 ? Step::Send : Step::SendEot);
  }
  io_.takeWaiting();
  return Step::Done;
}

std::size_t FamilySender::blockSizeAt(std::int64_t offset) const {
  return large_ && fileLength_ - offset >= static_cast<std::int64_t>(largeDataSize) ? largeDataSize
                                                                                    : dataSize;
}

// The block after the current one, built while the current one's reply is awaited, so
// that its ACK is answered at once.
void FamilySender::prepareNext() {
  prepared_.offset = -1;
  const std::int64_t next = offset_ + static_cast<std::int64_t>(currentData_);
  if (next >= fileLength_) return;
  prepared_.size = blockSizeAt(next);
  const std::string data = io_.readData(next, prepared_.size);
  prepared_.block = buildFamilyBlock(static_cast<std::uint8_t>((blockCount_ + 1) % 256), data,
                                     prepared_.size, check_);
  prepared_.data = data.size();
  prepared_.offset = next;
}

FamilySender::Step FamilySender::send() {
  phase_ = Phase::Data;
  const std::size_t size = blockSizeAt(offset_);
  ++blockCount_;
  if (prepared_.offset == offset_ && prepared_.size == size) {
    current_ = std::move(prepared_.block);
    currentData_ = prepared_.data;
  } else {
    const std::string data = io_.readData(offset_, size);
    current_ = buildFamilyBlock(static_cast<std::uint8_t>(blockCount_ % 256), data, size, check_);
    currentData_ = data.size();
  }
  prepared_.offset = -1;
  largeRefusals_ = 0;
  io_.print("Sending Block #" + numberText(blockCount_));
  io_.send(current_);
  if (!streaming_) {
    waits_.beginWait();
    prepareNext();
    return Step::AwaitReply;
  }
  // A stream goes on at once; the receiver speaks only to cancel.
  io_.printLine();
  offset_ += static_cast<std::int64_t>(currentData_);
  acknowledged_ = offset_;
  if (isFamilyCancel(io_.takeWaiting())) return Step::ByReceiver;
  waits_.checkCancelKey();
  if (waits_.cancelRequested) return Step::ByTransmitter;
  return offset_ < fileLength_ ? Step::Send : Step::SendEot;
}

FamilySender::Step FamilySender::awaitReply() {
  for (;;) {
    const std::string reply = io_.readChunk();
    waits_.checkCancelKey();
    if (waits_.cancelRequested) return Step::ByTransmitter;
    // An ACK alone; in a batch the receiver's next request may come in the same read.
    if (!reply.empty() && reply[0] == ACK) {
      const std::string_view rest = std::string_view(reply).substr(1);
      const bool onlyRequests =
          isBatch(variant_) && rest.find_first_not_of("CG") == std::string_view::npos;
      if (rest.empty() || onlyRequests) return acknowledged(!rest.empty());
    }
    if (reply == std::string_view(&NAK, 1)) return refused();
    if (isFamilyCancel(reply)) return Step::ByReceiver;
    // A receiver that asks for CRC again instead of answering a file's first block (or a
    // block 0) has not seen it: lrzsz's rx drops what came before its line was set up.
    const bool firstBlock = phase_ == Phase::Header || phase_ == Phase::BatchEnd ||
                            (phase_ == Phase::Data && offset_ == 0);
    if (firstBlock && !reply.empty() && reply.find_first_not_of(crcRequest) == std::string::npos)
      return refused();
    // Any other reply is ignored; the timer keeps running.
    if (waits_.timerExpired()) {
      if (waits_.countTimeout())
        return phase_ == Phase::Eot ? Step::NotAcknowledged : Step::ByTransmitter;
      return phase_ == Phase::Eot ? Step::SendEot : Step::Resend;
    }
  }
}

FamilySender::Step FamilySender::acknowledged(bool requestFollows) {
  errorCount_ = 0;
  io_.printLine("- verified ");
  switch (phase_) {
    case Phase::Header: {
      const Step then = fileLength_ > 0 ? Step::Send : Step::SendEot;
      return requestFollows ? then : waitForStart(then);
    }
    case Phase::Data:
      offset_ += static_cast<std::int64_t>(currentData_);
      acknowledged_ = offset_;
      return offset_ < fileLength_ ? Step::Send : Step::SendEot;
    case Phase::Eot:
      return fileDone(requestFollows);
    case Phase::BatchEnd:
      return Step::Done;
  }
  return Step::Done;
}

FamilySender::Step FamilySender::refused() {
  if (++errorCount_ > errorLimit) return Step::ByTransmitter;
  if (phase_ == Phase::Eot) return Step::SendEot;
  if (phase_ == Phase::Data && current_[0] == STX && ++largeRefusals_ >= largeRefusalLimit) {
    // The receiver may not take 1K blocks at all: the rest goes in 128-byte ones, this
    // block's data first, under the same number.
    large_ = false;
    const std::string data = io_.readData(offset_, dataSize);
    current_ =
        buildFamilyBlock(static_cast<std::uint8_t>(blockCount_ % 256), data, dataSize, check_);
    currentData_ = data.size();
    io_.printLine();
    io_.print("***1K blocks refused: sending 128-byte blocks");
  }
  return Step::Resend;
}

FamilySender::Step FamilySender::resend() {
  if (++errorCount_ > errorLimit) return Step::ByTransmitter;
  io_.printLine();
  io_.print("***Re-sending block...");
  io_.send(current_);
  waits_.beginWait();
  return Step::AwaitReply;
}

FamilySender::Step FamilySender::sendEot() {
  io_.sendByte(EOT);
  io_.print("***Sending End Marker ");
  // The expiries of the end marker's wait add up over its repeats, so a receiver that
  // is gone ends the wait after ten of them.
  if (phase_ != Phase::Eot) {
    waits_.beginWait();
  } else {
    waits_.cancelRequested = false;
    waits_.startTimer();
  }
  phase_ = Phase::Eot;
  return Step::AwaitReply;
}

FamilySender::Step FamilySender::fileDone(bool requestFollows) {
  io_.endFile();
  ++files_;
  if (!isBatch(variant_)) return Step::Done;
  return requestFollows ? Step::SendHeader : waitForStart(Step::SendHeader);
}

}  // namespace telvaro

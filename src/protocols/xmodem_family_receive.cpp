// The family's receiver: the checksum receiver's steps, with the start request of CRC,
// blocks of either size, YMODEM's block 0 before each file and YMODEM-G's stream.
#include <algorithm>
#include <string>
#include <utility>

#include "protocols/xmodem_family.h"
#include "text/text.h"

namespace telvaro {

using namespace xmodem;

namespace {

constexpr int rejectLimit = 12;
constexpr int quickRequests = 3;
constexpr long requestSeconds = 3;
constexpr long drainSeconds = 3;
constexpr long secondsPerDay = 24 * 60 * 60;

long secondsBetween(long from, long to) {
  long elapsed = (to - from) % secondsPerDay;
  return elapsed < 0 ? elapsed + secondsPerDay : elapsed;
}

// A single CAN is taken for noise; a cancel is two in a row.
bool startsBlock(std::string_view chunk) {
  return !chunk.empty() && (chunk[0] == SOH || chunk[0] == STX || chunk[0] == EOT ||
                            chunk.starts_with("\x18\x18"));
}

}  // namespace

ReceiveEnd FamilyReceiver::run() {
  io_.printLine("===RECEIVE FILE WITH " + std::string(variantName(variant_)) + "===");
  io_.printLine();
  check_ = BlockCheck::Crc;
  streaming_ = variant_ == XmodemVariant::YmodemG;
  files_ = 0;
  startPhase(isBatch(variant_));
  io_.printLine("***Holding for Start...");
  io_.purgeLine();
  return go(Step::WaitForStart);
}

ReceiveEnd FamilyReceiver::resumeAfterLineError() {
  buffer_.clear();
  pending_.clear();
  io_.purgeLine();
  // A stream cannot ask for a block again.
  return go(streaming_ ? Step::Cancel : Step::Reject);
}

ReceiveEnd FamilyReceiver::cancel() {
  return go(Step::Cancel);
}

// A new file's block 0 (`header`) or its data: numbered anew, asked for anew.
void FamilyReceiver::startPhase(bool header) {
  inHeader_ = header;
  blockNumber_ = header ? 0 : 1;
  buffer_.clear();
  pending_.clear();
  errorCount_ = 0;
  requests_ = 0;
  started_ = false;
  if (header) {
    blockCount_ = 1;
    offset_ = written_ = 0;
    size_ = -1;
    skipping_ = eotSeen_ = false;
  }
}

char FamilyReceiver::request() const {
  if (check_ == BlockCheck::Checksum) return NAK;
  return streaming_ ? streamingRequest : crcRequest;
}

void FamilyReceiver::sendRequest() {
  io_.purgeLine();
  io_.sendByte(request());
  ++requests_;
  requestAt_ = io_.secondsOfDay();
}

ReceiveEnd FamilyReceiver::go(Step step) {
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

// One read of a wait: true when it brought a block start or a cancel key.
bool FamilyReceiver::readStart() {
  std::string chunk = io_.readChunk();
  waits_.checkCancelKey();
  if (waits_.cancelRequested) return true;
  if (!startsBlock(chunk)) return false;
  if (chunk[0] == SOH || chunk[0] == STX) started_ = true;
  buffer_ += chunk;
  return true;
}

FamilyReceiver::Step FamilyReceiver::waitForBlockStart() {
  const auto ended = [this] { return waits_.cancelRequested ? Step::Cancel : Step::Assemble; };
  waits_.beginWait();
  if (!started_) {
    // The start request at once and a few seconds apart: a sender that waits for it
    // starts without delay, and one that only knows the checksum hears NAK soon.
    if (requests_ == 0) sendRequest();
    while (requests_ < quickRequests ||
           secondsBetween(requestAt_, io_.secondsOfDay()) < requestSeconds) {
      if (readStart()) return ended();
      if (requests_ < quickRequests &&
          secondsBetween(requestAt_, io_.secondsOfDay()) >= requestSeconds)
        sendRequest();
    }
    if (!isBatch(variant_) && check_ == BlockCheck::Crc) {
      check_ = BlockCheck::Checksum;
      io_.printLine("***No answer to CRC: asking for checksum");
    }
  } else if (readStart()) {
    return ended();
  }
  // From here on as the checksum receiver: the request every 10 seconds (NAK within a
  // file; nothing in a stream, which does not repeat), the tenth period cancels.
  for (;;) {
    if (!started_) {
      sendRequest();
    } else if (!streaming_) {
      io_.purgeLine();
      io_.sendByte(NAK);
    }
    bool taken = false;
    while (!taken && !waits_.timerExpired()) taken = readStart();
    if (taken || waits_.countTimeout()) return ended();
  }
}

FamilyReceiver::Step FamilyReceiver::assemble() {
  for (;;) {
    const std::size_t length = familyBlockLength(buffer_, check_);
    if (!buffer_.empty() && (length == 0 || buffer_.size() >= length)) break;
    std::string chunk = io_.readChunk();
    if (chunk.empty()) break;
    buffer_ += chunk;
  }
  // A stream does not wait between blocks: what follows the block is the next one.
  const std::size_t length = familyBlockLength(buffer_, check_);
  if (streaming_ && length != 0 && buffer_.size() > length) {
    pending_ = buffer_.substr(length);
    buffer_.resize(length);
  }
  return Step::Evaluate;
}

FamilyReceiver::Step FamilyReceiver::evaluate() {
  const FamilyBlock block = evaluateFamilyBuffer(buffer_, blockNumber_, check_);
  const bool error = block.verdict != FamilyVerdict::Accept &&
                     block.verdict != FamilyVerdict::EndOfFile &&
                     block.verdict != FamilyVerdict::Cancel;
  if (error && streaming_) {
    // A stream has no way to ask for a block again.
    io_.printLine("**Error in stream at #" + numberText(blockCount_));
    return Step::Cancel;
  }
  switch (block.verdict) {
    case FamilyVerdict::Timeout:
      io_.printLine("***Timeout");
      io_.purgeLine();
      io_.sendByte(NAK);
      return Step::WaitForStart;
    case FamilyVerdict::HeaderError:
      io_.printLine("**Error in SOH");
      buffer_.clear();
      drainLine();
      io_.sendByte(NAK);
      return Step::WaitForStart;
    case FamilyVerdict::Repeat:
      return repeat();
    case FamilyVerdict::Long:
      drainLine();
      return reject("**Long  Block in #");
    case FamilyVerdict::Short:
      return reject("**Short Block in #");
    case FamilyVerdict::NumberError:
      return reject("**Block # Error in #");
    case FamilyVerdict::ComplementError:
      return reject("**Complement Error in #");
    case FamilyVerdict::CheckError:
      return reject(check_ == BlockCheck::Crc ? "**CRC Error in #" : "**Checksum Error in #");
    case FamilyVerdict::EndOfFile:
      return endOfFile();
    case FamilyVerdict::Cancel:
      io_.printLine("***Cancelled by Transmitter");
      return end(ReceiveEnd::CancelledByTransmitter);
    case FamilyVerdict::Accept:
      return inHeader_ ? acceptHeader(block.data) : accept(block.data);
  }
  return Step::Cancel;
}

FamilyReceiver::Step FamilyReceiver::accept(std::string_view data) {
  io_.print("Received Block #" + numberText(blockCount_));
  // A YMODEM file ends at its size: the rest of its last block is padding.
  std::string_view kept = data;
  if (size_ >= 0)
    kept = data.substr(0, static_cast<std::size_t>(std::clamp<std::int64_t>(
                              size_ - offset_, 0, static_cast<std::int64_t>(data.size()))));
  if (!skipping_ && !kept.empty()) {
    io_.writeData(offset_, kept);
    written_ += static_cast<std::int64_t>(kept.size());
  }
  offset_ += static_cast<std::int64_t>(data.size());
  blockNumber_ = static_cast<std::uint8_t>(blockNumber_ + 1);
  ++blockCount_;
  if (!streaming_) io_.sendByte(ACK);
  io_.printLine("- verified");
  errorCount_ = 0;
  return Step::Next;
}

FamilyReceiver::Step FamilyReceiver::acceptHeader(std::string_view data) {
  const std::optional<BatchFile> file = parseBatchHeader(data);
  if (!file) {
    io_.sendByte(ACK);
    io_.printLine("***End of Batch - verified");
    return end(ReceiveEnd::Complete);
  }
  startPhase(false);
  // Taken before it is acknowledged: a file that cannot be made cancels the batch.
  skipping_ = io_.beginFile(*file) == FamilySeam::FileTaken::Skipped;
  size_ = file->size;
  if (!streaming_) io_.sendByte(ACK);
  return Step::WaitForStart;
}

FamilyReceiver::Step FamilyReceiver::repeat() {
  // Its ACK was lost: acknowledged again, not written again.
  io_.printLine("**Requesting Next Block");
  io_.sendByte(ACK);
  buffer_.clear();
  // A repeated block 0 wants the data's start request again as well.
  if (isBatch(variant_) && !inHeader_ && blockCount_ == 1) startPhase(false);
  return Step::WaitForStart;
}

FamilyReceiver::Step FamilyReceiver::endOfFile() {
  buffer_.clear();
  if (inHeader_) {
    // The end marker again: the sender did not hear its ACK.
    io_.sendByte(ACK);
    requests_ = 0;
    started_ = false;
    return Step::WaitForStart;
  }
  if (isBatch(variant_) && !streaming_ && !std::exchange(eotSeen_, true)) {
    // The first one is refused; a sender that means it sends it again.
    io_.sendByte(NAK);
    return Step::WaitForStart;
  }
  io_.endFile();
  io_.printLine("***End of File - verified");
  io_.sendByte(ACK);
  ++files_;
  if (!isBatch(variant_)) return end(ReceiveEnd::Complete);
  startPhase(true);
  return Step::WaitForStart;
}

// The rest of what the sender had under way is dropped before the NAK, so that it is not
// taken for the block that answers it. A line that never goes quiet is left after a while.
void FamilyReceiver::drainLine() {
  const long start = io_.secondsOfDay();
  while (!io_.readChunk().empty() && secondsBetween(start, io_.secondsOfDay()) < drainSeconds) {
  }
}

FamilyReceiver::Step FamilyReceiver::reject(std::string_view message) {
  if (!message.empty()) io_.printLine(std::string(message) + numberText(blockCount_));
  io_.sendByte(NAK);
  return ++errorCount_ >= rejectLimit ? Step::Cancel : Step::Next;
}

FamilyReceiver::Step FamilyReceiver::next() {
  buffer_ = std::exchange(pending_, {});
  waits_.checkCancelKey();
  return waits_.cancelRequested ? Step::Cancel : Step::Assemble;
}

FamilyReceiver::Step FamilyReceiver::end(ReceiveEnd how) {
  end_ = how;
  return Step::Ended;
}

}  // namespace telvaro

// The ZMODEM receiver: ZRINIT, then for each ZFILE the file taken (or skipped), its data
// at the position the receiver holds, and ZRPOS at that position after every error, so
// that nothing is ever written out of place. ZEOF at the position ends the file; ZFIN
// the batch.
//
// Waits: a header is awaited 10 seconds at a time (ZRINIT or ZRPOS again after each);
// ten such waits in a row cancel, as do twenty errors in a row without data accepted.
// Bytes that start no header count as silence, not as errors.
#include <string>

#include "protocols/zmodem.h"


namespace telvaro {

using namespace zmodem;

namespace {
constexpr long headerWaitSeconds = 10;
constexpr int longestSilence = 10;  // header waits
constexpr int mostErrors = 20;
constexpr std::uint8_t capabilities = CANFDX | CANOVIO | CANFC32;
}  // namespace

ZmodemReceiver::ZmodemReceiver(ZmodemSeam& io, bool autoStarted)
    : io_(io), waits_(io), reader_([&io] { return io.readChunk(); }) {
  (void)autoStarted;
}

void ZmodemReceiver::sendHeader(const ZHeader& header) {
  io_.send(encodeHeader(header, HeaderForm::Hex, escaper_));
}

void ZmodemReceiver::askAgain() {
  if (inFile_) {
    sendHeader(positionHeader(ZRPOS, position_));
  } else {
    sendHeader(flagsHeader(ZRINIT, capabilities));
  }
  askedAt_ = io_.secondsOfDay();
}

bool ZmodemReceiver::error(std::string_view what) {
  io_.printLine("**" + std::string(what) + (inFile_ ? " at byte " + std::to_string(position_) : ""));
  return ++errors_ >= mostErrors;
}

ReceiveEnd ZmodemReceiver::run() {
  io_.printLine("===RECEIVE FILES WITH ZMODEM===");
  io_.printLine();
  io_.printLine("***Holding for Start...");
  askAgain();
  waits_.start();
  return loop();
}

ReceiveEnd ZmodemReceiver::resumeAfterLineError() {
  if (error("Line error")) return cancel();
  askAgain();
  waits_.start();
  return loop();
}

ReceiveEnd ZmodemReceiver::cancel() {
  io_.send(cancelBytes);
  io_.printLine("***Cancelled by Receiver");
  return end(ReceiveEnd::CancelledByReceiver);
}

ReceiveEnd ZmodemReceiver::end(ReceiveEnd how) {
  if (inFile_) io_.abandonFile();
  inFile_ = false;
  return how;
}

ReceiveEnd ZmodemReceiver::loop() {
  using Result = FrameReader::Result;
  for (;;) {
    if (io_.checkCancelKey()) return cancel();
    const FrameReader::Header got = reader_.readHeader();
    switch (got.result) {
      case Result::Timeout:
        if (waits_.expired(headerWaitSeconds)) {
          if (++timeouts_ >= longestSilence) {
            io_.printLine("***Timeout");
            return cancel();
          }
          askAgain();
          waits_.start();
        }
        continue;
      case Result::Cancelled:
        io_.printLine("***Cancelled by Transmitter");
        return end(ReceiveEnd::CancelledByTransmitter);
      case Result::Ok:
        break;
      case Result::Garbage:
        // Bytes that start no header: most often the sender's data still under way from
        // before our ZRPOS reached it (a line's worth of buffers after a stall). Passed
        // over as silence is, so that they never end a transfer as errors; a sender that
        // sends nothing else ends as a silent one does.
        if (waits_.expired(headerWaitSeconds)) {
          if (++timeouts_ >= longestSilence) {
            io_.printLine("***Timeout");
            return cancel();
          }
          askAgain();
          waits_.start();
        }
        continue;
      default:
        if (error(got.result == Result::CrcError ? "Header CRC error" : "Garbled header"))
          return cancel();
        askAgain();
        continue;
    }
    timeouts_ = 0;
    waits_.start();
    const ZHeader& h = got.header;
    switch (h.type) {
      case ZRQINIT:
        if (!inFile_) askAgain();
        break;
      case ZSINIT: {
        const FrameReader::Data d = reader_.readData(h.form);
        if (d.result == Result::Cancelled) return end(ReceiveEnd::CancelledByTransmitter);
        sendHeader(positionHeader(d.result == Result::Ok ? ZACK : ZNAK, 0));
        break;
      }
      case ZFILE:
        if (auto how = takeFile(h)) return *how;
        break;
      case ZDATA:
        if (!inFile_) {
          askAgain();
        } else if (h.position() != position_) {
          // Data sent before our ZRPOS reached the sender: dropped. Asked again only once
          // a while has passed, for a ZRPOS that was lost.
          if ((io_.secondsOfDay() - askedAt_ + 86400) % 86400 >= 2) askAgain();
        } else if (auto how = takeData(h)) {
          return *how;
        }
        break;
      case ZEOF:
        if (inFile_ && h.position() == position_) {
          io_.endFile();
          inFile_ = false;
          ++files_;
                  io_.printLine("***End of File - " + std::to_string(position_) + " bytes verified");
          askAgain();
        } else if (!inFile_) {
          askAgain();  // our ZRINIT after the file was lost
        }
        break;
      case ZFIN:
        sendHeader(positionHeader(ZFIN, 0));
        if (inFile_) {
          io_.printLine("***Ended by Transmitter in mid-file");
          return end(ReceiveEnd::CancelledByTransmitter);
        }
        {
          // The sender's "OO": taken from the line so that the terminal does not show it.
          std::string over = reader_.rest();
          if (over.find("OO") == std::string::npos) over += io_.readChunk();
        }
        io_.printLine("***End of Batch - " + std::to_string(files_) + " file(s)");
        return ReceiveEnd::Complete;
      case ZABORT:
      case ZFERR:
      case ZCAN:
        sendHeader(positionHeader(ZFIN, 0));
        io_.printLine("***Cancelled by Transmitter");
        return end(ReceiveEnd::CancelledByTransmitter);
      case ZCOMMAND: {
        // A command for this machine to run is never run: refused as failed.
        const FrameReader::Data d = reader_.readData(h.form);
        if (d.result == Result::Cancelled) return end(ReceiveEnd::CancelledByTransmitter);
        io_.printLine("***Command from the remote refused");
        sendHeader(positionHeader(ZCOMPL, 1));
        break;
      }
      case ZFREECNT:
        sendHeader(positionHeader(ZACK, 0));
        break;
      case ZCHALLENGE: {
        ZHeader answer = h;
        answer.type = ZACK;
        sendHeader(answer);
        break;
      }
      default:
        break;
    }
  }
}

std::optional<ReceiveEnd> ZmodemReceiver::takeFile(const ZHeader& h) {
  using Result = FrameReader::Result;
  const FrameReader::Data d = reader_.readData(h.form);
  if (d.result == Result::Cancelled) return end(ReceiveEnd::CancelledByTransmitter);
  if (d.result != Result::Ok) {
    if (error("File header error")) return cancel();
    sendHeader(positionHeader(ZNAK, 0));
    return std::nullopt;
  }
  const std::optional<BatchFile> file = parseFileInfo(d.bytes);
  // The same file again: our ZRPOS was lost.
  if (inFile_ && file && file->name == name_) {
    askAgain();
    return std::nullopt;
  }
  if (inFile_) end(ReceiveEnd::Complete);
  if (!file || io_.beginFile(*file) == FamilySeam::FileTaken::Skipped) {
    if (!file) io_.printLine("***A file without a name, skipped");
    sendHeader(positionHeader(ZSKIP, 0));
    return std::nullopt;
  }
  name_ = file->name;
  size_ = file->size;
  position_ = io_.resumeFrom();
  if (position_ > 0) io_.printLine("***Resuming at byte " + std::to_string(position_));
  inFile_ = true;
  errors_ = 0;
  askAgain();
  return std::nullopt;
}

std::optional<ReceiveEnd> ZmodemReceiver::takeData(const ZHeader& h) {
  using Result = FrameReader::Result;
  for (;;) {
    const FrameReader::Data d = reader_.readData(h.form);
    if (d.result == Result::Cancelled) {
      io_.printLine("***Cancelled by Transmitter");
      return end(ReceiveEnd::CancelledByTransmitter);
    }
    if (d.result != Result::Ok) {
      const char* what = d.result == Result::CrcError  ? "CRC error"
                         : d.result == Result::Timeout ? "Timeout in data"
                         : d.result == Result::TooLong ? "Data without end"
                                                       : "Bad escape in data";
      if (error(what)) return cancel();
      askAgain();
      return std::nullopt;
    }
    if (!d.bytes.empty()) {
      io_.writeData(position_, d.bytes);
      position_ += static_cast<std::int64_t>(d.bytes.size());
      io_.progress(position_, size_);
      errors_ = 0;
    }
    switch (d.end) {
      case ZCRCG:
        break;
      case ZCRCQ:
        sendHeader(positionHeader(ZACK, position_));
        break;
      case ZCRCW:
        sendHeader(positionHeader(ZACK, position_));
        return std::nullopt;
      default:  // ZCRCE
        return std::nullopt;
    }
    if (io_.checkCancelKey()) return cancel();
  }
}

}  // namespace telvaro

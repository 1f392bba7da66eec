// The ZMODEM sender: ZRQINIT until the receiver's ZRINIT, then each file of the seam's
// batch as ZFILE, its data from the position the receiver's ZRPOS names, ZEOF, and ZFIN
// and "OO" at the end.
//
// Data goes in subpackets of `subpacket` bytes. A receiver that names a buffer size gets
// ZCRCW (and a wait for its ZACK) each time that much has gone; one that does not gets a
// stream of ZCRCG with a ZCRCQ every `ackEvery` bytes, and the sender waits once it is
// `window` bytes ahead of the last ZACK, so that a slow line never holds more than that.
// Between subpackets the sender looks, without waiting, for a header from the receiver: a
// ZRPOS goes back to its position (twenty in a row without progress give up).
// Every reply is awaited 10 seconds; ten waits without one give up.
#include <algorithm>
#include <string>
#include <utility>

#include "protocols/zmodem.h"

namespace telvaro {

using namespace zmodem;

namespace {
constexpr long replyWaitSeconds = 10;
constexpr int mostTries = 10;
constexpr int mostErrors = 20;
}  // namespace

ZmodemSender::ZmodemSender(ZmodemSeam& io)
    : io_(io), waits_(io), reader_([&io] { return io.readChunk(); }) {}

void ZmodemSender::sendHeader(const ZHeader& header) {
  io_.send(encodeHeader(header, crc32_ ? HeaderForm::Bin32 : HeaderForm::Bin16, escaper_));
}

ZmodemSender::Reply ZmodemSender::awaitHeader(long seconds, ZHeader& header) {
  using Result = FrameReader::Result;
  waits_.start();
  for (;;) {
    if (io_.checkCancelKey()) return Reply::Key;
    const FrameReader::Header got = reader_.readHeader();
    if (got.result == Result::Ok) {
      header = got.header;
      return Reply::Header;
    }
    if (got.result == Result::Cancelled) return Reply::Cancelled;
    if (waits_.expired(seconds)) return Reply::Timeout;
  }
}

TransmitEnd ZmodemSender::end(TransmitEnd how) {
  switch (how) {
    case TransmitEnd::CancelledByReceiver:
      io_.printLine("***Cancelled by Receiver");
      break;
    case TransmitEnd::NotAcknowledged:
      io_.printLine("***No answer from the Receiver");
      break;
    default:
      break;
  }
  phase_ = Phase::Ended;
  return how;
}

TransmitEnd ZmodemSender::run() {
  io_.printLine("===TRANSMIT FILES WITH ZMODEM===");
  io_.printLine();
  io_.printLine("***Holding for Start...");
  phase_ = skipRequest_ ? Phase::Next : Phase::Start;
  return loop();
}

TransmitEnd ZmodemSender::resumeAfterLineError() {
  if (++errors_ >= mostErrors) return cancel();
  if (phase_ == Phase::Data) position_ = acknowledged_;
  return loop();
}

TransmitEnd ZmodemSender::cancel() {
  io_.send(cancelBytes);
  io_.printLine("***Cancelled by Transmitter");
  phase_ = Phase::Ended;
  return TransmitEnd::CancelledByTransmitter;
}

bool ZmodemSender::awaitReceiver(TransmitEnd& how) {
  for (int tries = 0; tries < mostTries; ++tries) {
    Escaper hex;
    io_.send(encodeHeader(positionHeader(ZRQINIT, 0), HeaderForm::Hex, hex));
    for (;;) {
      ZHeader h;
      const Reply r = awaitHeader(replyWaitSeconds, h);
      if (r == Reply::Key) return how = cancel(), false;
      if (r == Reply::Cancelled) return how = end(TransmitEnd::CancelledByReceiver), false;
      if (r == Reply::Timeout) break;
      if (h.type == ZRINIT) {
        takeInit(h);
        return true;
      }
      if (h.type == ZCHALLENGE) {
        ZHeader answer = h;
        answer.type = ZACK;
        Escaper e;
        io_.send(encodeHeader(answer, HeaderForm::Hex, e));
      }
      // Anything else (our own ZRQINIT echoed, a ZNAK): ask again.
      if (h.type == ZNAK) break;
    }
  }
  how = end(TransmitEnd::NotAcknowledged);
  return false;
}

void ZmodemSender::takeInit(const ZHeader& h) {
  const std::uint8_t caps = h.zf0();
  crc32_ = (caps & CANFC32) != 0;
  escaper_.escapeAll = (caps & ESCCTL) != 0;
  receiverBuffer_ = static_cast<std::size_t>(h.p[0]) | static_cast<std::size_t>(h.p[1]) << 8;
  // A receiver that cannot take data while it writes to its disk gets one subpacket at a
  // time.
  if (receiverBuffer_ == 0 && !(caps & CANOVIO)) receiverBuffer_ = subpacket;
}

TransmitEnd ZmodemSender::loop() {
  for (;;) {
    TransmitEnd how = TransmitEnd::Complete;
    switch (phase_) {
      case Phase::Start:
        if (!awaitReceiver(how)) return how;
        phase_ = Phase::Next;
        break;
      case Phase::Next:
        file_ = io_.nextFile();
        phase_ = file_ ? Phase::File : Phase::Finish;
        break;
      case Phase::File:
        if (!offerFile(how)) return how;
        break;
      case Phase::Data:
        if (!sendData(how)) return how;
        break;
      case Phase::Finish:
        return finish();
      case Phase::Ended:
        return TransmitEnd::CancelledByTransmitter;
    }
  }
}

bool ZmodemSender::offerFile(TransmitEnd& how) {
  eofSent_ = false;
  for (int tries = 0; tries < mostTries; ++tries) {
    sendHeader(flagsHeader(ZFILE, ZCBIN));
    io_.send(encodeSubpacket(fileInfo(*file_), ZCRCW, crc32_, escaper_));
    for (bool again = false; !again;) {
      ZHeader h;
      const Reply r = awaitHeader(replyWaitSeconds, h);
      if (r == Reply::Key) return how = cancel(), false;
      if (r == Reply::Cancelled) return how = end(TransmitEnd::CancelledByReceiver), false;
      if (r == Reply::Timeout) break;
      switch (h.type) {
        case ZRPOS:
          position_ = std::clamp<std::int64_t>(h.position(), 0, file_->size);
          acknowledged_ = position_;
          if (position_ > 0)
            io_.printLine("***Receiver resumes at byte " + std::to_string(position_));
          phase_ = Phase::Data;
          dataHeaderDue_ = true;
          errors_ = 0;
          return true;
        case ZSKIP:
          io_.printLine("***Skipped by Receiver");
          phase_ = Phase::Next;
          return true;
        case ZCRC: {
          // The receiver compares what it holds: the CRC of the whole file.
          std::uint32_t crc = 0;
          for (std::int64_t at = 0; at < file_->size;) {
            const std::string part = io_.readData(at, 65536);
            if (part.empty()) break;
            crc = crc32(part, crc);
            at += static_cast<std::int64_t>(part.size());
          }
          sendHeader(positionHeader(ZCRC, static_cast<std::int64_t>(crc)));
          break;
        }
        case ZNAK:
          again = true;
          break;
        // A ZRINIT is the receiver's start, repeated (its answer to our ZRQINIT among
        // them): the ZFILE goes again only when no answer comes.
        case ZABORT:
        case ZFIN:
        case ZFERR:
          how = end(TransmitEnd::CancelledByReceiver);
          return false;
        default:
          break;
      }
    }
  }
  how = end(TransmitEnd::NotAcknowledged);
  return false;
}

// A header from the receiver in mid-stream. False when the stream cannot go on.
bool ZmodemSender::takeReply(const ZHeader& h, TransmitEnd& how, bool& reposition) {
  switch (h.type) {
    case ZRPOS:
      if (++errors_ >= mostErrors) {
        how = cancel();
        return false;
      }
      // The receiver holds everything before its ZRPOS: the window counts from there (an
      // older ZACK would leave a full window, one subpacket a wait, after each ZRPOS).
      position_ = std::clamp<std::int64_t>(h.position(), 0, file_->size);
      acknowledged_ = position_;
      reposition = true;
      io_.purgeLine();
      reader_.clear();
      return true;
    case ZACK:
      if (h.position() <= position_) acknowledged_ = std::max(acknowledged_, h.position());
      return true;
    case ZSKIP:
      io_.printLine("***Skipped by Receiver");
      phase_ = Phase::Next;
      return false;
    case ZRINIT:
      // Once a ZEOF has gone, the receiver's ZRINIT says it took it: a ZRPOS sent before
      // (during a stall) had brought the data back, and the file is whole all the same.
      if (!eofSent_) return true;
      fileVerified();
      return false;
    case ZABORT:
    case ZFIN:
    case ZFERR:
      how = end(TransmitEnd::CancelledByReceiver);
      return false;
    default:
      return true;
  }
}

bool ZmodemSender::sendData(TransmitEnd& how) {
  const std::int64_t length = file_->size;
  std::int64_t sinceWait = 0, sinceQuery = 0;
  // Subpackets go out together, up to `batch` bytes a write, and the receiver's replies are
  // looked at between such writes: a write and a look for each subpacket cost more than
  // the subpacket.
  constexpr std::size_t batch = 8192;
  std::string out;
  const auto flush = [&] {
    if (!out.empty()) io_.send(std::exchange(out, std::string()));
  };
  for (;;) {
    if (dataHeaderDue_) {
      if (position_ < length) sendHeader(positionHeader(ZDATA, position_));
      dataHeaderDue_ = false;
      sinceWait = sinceQuery = 0;
    }
    if (position_ >= length) return sendEnd(how);
    if (out.empty()) {
      if (io_.checkCancelKey()) return how = cancel(), false;
      // A reply waiting is taken before the next subpackets.
      reader_.feed(io_.takeWaiting());
      if (reader_.headerWaiting()) {
        ZHeader h;
        const Reply r = awaitHeader(replyWaitSeconds, h);
        if (r == Reply::Key) return how = cancel(), false;
        if (r == Reply::Cancelled) return how = end(TransmitEnd::CancelledByReceiver), false;
        if (r == Reply::Header) {
          bool reposition = false;
          if (!takeReply(h, how, reposition)) return phase_ == Phase::Next;
          if (reposition) {
            dataHeaderDue_ = true;
            continue;
          }
        }
      }
    }
    const std::string data = io_.readData(position_, subpacket);
    if (data.empty()) {
      // The file is shorter than it was: its end is where it ends now.
      flush();
      file_->size = position_;
      return sendEnd(how);
    }
    const auto n = static_cast<std::int64_t>(data.size());
    sinceWait += n;
    sinceQuery += n;
    const bool last = position_ + n >= length;
    char endByte = ZCRCG;
    bool wait = false;
    if (last) {
      endByte = ZCRCE;
    } else if (receiverBuffer_ > 0 && sinceWait + static_cast<std::int64_t>(subpacket) >
                                          static_cast<std::int64_t>(receiverBuffer_)) {
      endByte = ZCRCW;
      wait = true;
    } else if (sinceQuery >= ackEvery) {
      endByte = ZCRCQ;
      sinceQuery = 0;
    }
    out += encodeSubpacket(data, endByte, crc32_, escaper_);
    position_ += n;
    if (!wait && receiverBuffer_ == 0 && position_ - acknowledged_ > window) wait = true;
    if (last || wait || endByte == ZCRCQ || out.size() >= batch) {
      flush();
      io_.progress(position_, length);
    }
    if (last) return sendEnd(how);
    if (!wait) continue;
    // Until the receiver has caught up (ZCRCW's ZACK, or a ZACK within the window).
    for (bool caughtUp = false; !caughtUp;) {
      ZHeader h;
      const Reply r = awaitHeader(replyWaitSeconds, h);
      if (r == Reply::Key) return how = cancel(), false;
      if (r == Reply::Cancelled) return how = end(TransmitEnd::CancelledByReceiver), false;
      if (r == Reply::Timeout) {
        if (++errors_ >= mostErrors) return how = cancel(), false;
        position_ = acknowledged_;
        dataHeaderDue_ = true;
        break;
      }
      bool reposition = false;
      if (!takeReply(h, how, reposition)) return phase_ == Phase::Next;
      if (reposition) {
        dataHeaderDue_ = true;
        break;
      }
      if (h.type == ZACK) {
        if (endByte == ZCRCW) {
          caughtUp = h.position() == position_;
          if (caughtUp) dataHeaderDue_ = true;
        } else {
          caughtUp = position_ - acknowledged_ <= window / 2;
        }
        if (caughtUp) errors_ = 0;
      }
    }
  }
}

void ZmodemSender::fileVerified() {
  io_.endFile();
  ++files_;
  io_.printLine("***End of File - " + std::to_string(file_->size) + " bytes verified");
  phase_ = Phase::Next;
}

bool ZmodemSender::sendEnd(TransmitEnd& how) {
  for (int tries = 0; tries < mostTries; ++tries) {
    sendHeader(positionHeader(ZEOF, file_->size));
    eofSent_ = true;
    for (bool again = false; !again;) {
      ZHeader h;
      const Reply r = awaitHeader(replyWaitSeconds, h);
      if (r == Reply::Key) return how = cancel(), false;
      if (r == Reply::Cancelled) return how = end(TransmitEnd::CancelledByReceiver), false;
      if (r == Reply::Timeout) break;
      switch (h.type) {
        case ZRINIT:
          fileVerified();
          return true;
        case ZRPOS:
          if (++errors_ >= mostErrors) return how = cancel(), false;
          position_ = std::clamp<std::int64_t>(h.position(), 0, file_->size);
          acknowledged_ = position_;
          phase_ = Phase::Data;
          dataHeaderDue_ = true;
          io_.purgeLine();
          reader_.clear();
          return true;
        case ZSKIP:
          phase_ = Phase::Next;
          return true;
        case ZABORT:
        case ZFIN:
        case ZFERR:
          how = end(TransmitEnd::CancelledByReceiver);
          return false;
        default:  // a ZACK of a query: the ZEOF's answer is still to come
          break;
      }
    }
  }
  how = end(TransmitEnd::NotAcknowledged);
  return false;
}

TransmitEnd ZmodemSender::finish() {
  // Headers the receiver sent before it saw the ZFIN (a ZRINIT for each ZEOF repeated
  // after a stall, a late ZRPOS) are passed over: a ZFIN sent again for each of them
  // would use up the tries, and the receiver would wait for an "OO" that never comes.
  int others = 0;
  for (int tries = 0; tries < 3; ++tries) {
    sendHeader(positionHeader(ZFIN, 0));
    for (;;) {
      ZHeader h;
      const Reply r = awaitHeader(replyWaitSeconds, h);
      if (r == Reply::Key) return cancel();
      if (r == Reply::Cancelled) return end(TransmitEnd::CancelledByReceiver);
      if (r == Reply::Timeout || ++others > mostErrors) break;
      if (h.type == ZFIN) {
        io_.send("OO");
        return ended();
      }
    }
  }
  return ended();
}

TransmitEnd ZmodemSender::ended() {
  io_.printLine("***End of Batch - " + std::to_string(files_) + " file(s)");
  phase_ = Phase::Ended;
  return TransmitEnd::Complete;
}

}  // namespace telvaro

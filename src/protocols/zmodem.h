// ZMODEM in both directions: the frame codec (pure), and the receiver and the sender over
// `ZmodemSeam`, the family's seam with a few members more.
//
// On the line a frame is a header, and after ZFILE, ZSINIT and ZDATA data subpackets.
// A header carries a type and four bytes (a position, least significant first, or flags,
// ZF0 last) in one of three forms:
//   hex    ZPAD ZPAD ZDLE 'B' type p0 p1 p2 p3 crc16hi crc16lo (each as two lower-case
//          hex digits) CR LF|0x80, and XON after all but ZACK and ZFIN
//   bin16  ZPAD ZDLE 'A' type p0..p3 crc16hi crc16lo        (escaped as data is)
//   bin32  ZPAD ZDLE 'C' type p0..p3 crc32 (least significant byte first, escaped)
// A data subpacket is its bytes escaped, ZDLE and an end byte, and the CRC (16 or 32, as
// the header before it) of the data and the end byte:
//   ZCRCE  the frame ends, a header follows      ZCRCG  more data follows, no reply
//   ZCRCQ  more follows, the receiver sends ZACK  ZCRCW  the frame ends, ZACK awaited
// Escaping: ZDLE, DLE, XON, XOFF and their forms with the 8th bit set go as ZDLE and the
// byte XOR 0x40, and so does CR after '@' (either with the 8th bit or not), which a
// telnet link may take for its own; with `escapeAll` every control character does. A
// receiver drops bare XON/XOFF (flow control) and takes five CANs in a row as a cancel.
//
// The receiver sends hex headers, the sender binary ones (32-bit CRC when the receiver
// said CANFC32). A cancel from either end is eight CANs and eight backspaces.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "protocols/xmodem_family.h"

namespace telvaro {

namespace zmodem {
inline constexpr char ZPAD = '*';
inline constexpr char ZDLE = 0x18;
inline constexpr char ZBIN = 'A', ZHEX = 'B', ZBIN32 = 'C';

enum FrameType : std::uint8_t {
  ZRQINIT = 0,
  ZRINIT,
  ZSINIT,
  ZACK,
  ZFILE,
  ZSKIP,
  ZNAK,
  ZABORT,
  ZFIN,
  ZRPOS,
  ZDATA,
  ZEOF,
  ZFERR,
  ZCRC,
  ZCHALLENGE,
  ZCOMPL,
  ZCAN,
  ZFREECNT,
  ZCOMMAND,
  ZSTDERR,
};
// The end bytes of a data subpacket.
inline constexpr char ZCRCE = 'h', ZCRCG = 'i', ZCRCQ = 'j', ZCRCW = 'k';
inline constexpr char ZRUB0 = 'l', ZRUB1 = 'm';  // 0x7F and 0xFF escaped

// ZRINIT's capabilities (ZF0).
inline constexpr std::uint8_t CANFDX = 0x01, CANOVIO = 0x02, CANFC32 = 0x20, ESCCTL = 0x40,
                              ESC8 = 0x80;
// ZFILE's conversion option (ZF0): resume a file partly there.
inline constexpr std::uint8_t ZCBIN = 1, ZCRESUM = 3;

// What a cancel sends: eight CANs, then backspaces over what a terminal showed of them.
inline constexpr std::string_view cancelBytes = "\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b";
// The start of a sender's ZRQINIT as it shows in a terminal: "**", ZDLE, "B00".
inline constexpr std::string_view requestStart =
    "**\x18"
    "B00";
// The start of a receiver's ZRINIT: "**", ZDLE, "B01".
inline constexpr std::string_view initStart =
    "**\x18"
    "B01";
// The longest data subpacket taken; a sender that goes on without an end is an error.
inline constexpr std::size_t longestSubpacket = 8192;
}  // namespace zmodem

// The terminal's look for a ZMODEM start in received text: a sender's ZRQINIT ("**",
// ZDLE, "B00") or a receiver's ZRINIT ("**", ZDLE, "B01"). `held` keeps what a chunk
// ended with that may be the start of one (from its ZDLE on, not shown yet) and `stars`
// the asterisks just shown, both for the next chunk. What to show: the text before the
// header (the header and what follows it in the chunk are the transfer's), or all of it.
struct ZmodemSighting {
  std::string shown;
  char type = 0;  // '0' a sender's request, '1' a receiver waiting; 0 none
};
ZmodemSighting watchForZmodem(std::string_view text, std::string& held, std::string& stars);

// The CRC-32 of ZMODEM (as Ethernet's: reflected 0xEDB88320, from and to all ones);
// `crc` carries on from an earlier part.
std::uint32_t crc32(std::string_view data, std::uint32_t crc = 0);

enum class HeaderForm { Hex, Bin16, Bin32 };

struct ZHeader {
  std::uint8_t type = 0;
  std::array<std::uint8_t, 4> p{};  // p[0] = ZP0 (position's low byte) ... p[3] = ZF0
  HeaderForm form = HeaderForm::Hex;
  std::int64_t position() const {
    return static_cast<std::int64_t>(p[0]) | static_cast<std::int64_t>(p[1]) << 8 |
           static_cast<std::int64_t>(p[2]) << 16 | static_cast<std::int64_t>(p[3]) << 24;
  }
  std::uint8_t zf0() const { return p[3]; }
};
ZHeader positionHeader(std::uint8_t type, std::int64_t position);
ZHeader flagsHeader(std::uint8_t type, std::uint8_t zf0, std::uint8_t zf1 = 0);

// What goes out: the escaping state carries the last byte sent (for CR after '@').
struct Escaper {
  bool escapeAll = false;
  char last = 0;
  void put(std::string& out, char c);
  void put(std::string& out, std::string_view data);
};
std::string encodeHeader(const ZHeader& header, HeaderForm form, Escaper& escaper);
std::string encodeSubpacket(std::string_view data, char end, bool crc32, Escaper& escaper);

// The ZFILE subpacket: name NUL "size mtime(octal) mode(octal) 0 filesleft bytesleft" NUL.
std::string fileInfo(const BatchFile& file, int filesLeft = 0, std::int64_t bytesLeft = 0);
// Read back; nothing without a name. Unknown size or time: -1.
std::optional<BatchFile> parseFileInfo(std::string_view data);

// Takes frames apart from the bytes `refill` brings (empty: nothing came within its wait).
// Pure: the fuzz target runs it over a buffer.
class FrameReader {
 public:
  explicit FrameReader(std::function<std::string()> refill) : refill_(std::move(refill)) {}

  enum class Result { Ok, Timeout, Garbage, CrcError, BadEscape, TooLong, Cancelled };
  struct Header {
    Result result = Result::Timeout;
    ZHeader header;
  };
  struct Data {
    Result result = Result::Timeout;
    char end = 0;
    std::string bytes;
  };
  // The next header, skipping up to `garbageLimit` bytes that start none.
  Header readHeader(std::size_t garbageLimit = 2400);
  // A subpacket after a header of `form` (its CRC's width).
  Data readData(HeaderForm form);
  // Bytes come in without waiting (the sender's look between subpackets).
  void feed(std::string_view bytes) {
    if (at_ == buffer_.size()) {
      buffer_.assign(bytes);
      at_ = 0;
    } else {
      buffer_.append(bytes);
    }
  }
  // A header may be on its way: ZPAD or CAN among what waits (XON, XOFF and other noise
  // are dropped).
  bool headerWaiting();
  // The bytes taken from the buffer the last refill (or feed) brought.
  std::size_t consumed() const { return at_; }
  // What waits unread, taken.
  std::string rest() {
    std::string left = buffer_.substr(at_);
    clear();
    return left;
  }
  void clear() {
    buffer_.clear();
    at_ = 0;
    cans_ = 0;
  }

 private:
  static constexpr int timedOut = -1, cancelled = -2;
  int raw();  // a byte, or timedOut
  // An unescaped data byte, 0x100 | end byte for a subpacket's end, or a negative result.
  int unescaped();
  int hexByte();
  std::function<std::string()> refill_;
  std::string buffer_;
  std::size_t at_ = 0;
  int cans_ = 0;  // CANs in a row
};

// The program as the ZMODEM engines see it: the family's seam (its readChunk, send, keys,
// screen, the files of a batch) and what ZMODEM adds.
class ZmodemSeam : public FamilySeam {
 public:
  // After beginFile accepted a file: the bytes of it already received by an earlier run
  // (kept aside), where this one goes on; 0 for a fresh file.
  virtual std::int64_t resumeFrom() { return 0; }
  // The bytes of the current file done so far, for row 25 (the seam decides how often).
  virtual void progress(std::int64_t bytes, std::int64_t size) {
    (void)bytes;
    (void)size;
  }
  // A file given up: received, its data so far stay aside for a resume.
  virtual void abandonFile() {}
};

// The timer and keys of both directions, on the family's seconds of the day.
class ZmodemWaits {
 public:
  explicit ZmodemWaits(ZmodemSeam& io) : io_(io) {}
  void start() { since_ = io_.secondsOfDay(); }
  bool expired(long seconds);

 private:
  ZmodemSeam& io_;
  long since_ = 0;
};

// Receives a batch into the seam's files: ZRINIT, and for each ZFILE the file from its
// start or from where an earlier run left it, ZRPOS on every error, ZFIN at the end.
class ZmodemReceiver {
 public:
  // `autoStarted`: the sender's ZRQINIT was seen already (the terminal took it).
  ZmodemReceiver(ZmodemSeam& io, bool autoStarted = false);
  ReceiveEnd run();
  ReceiveEnd resumeAfterLineError();
  ReceiveEnd cancel();
  int filesReceived() const { return files_; }
  std::int64_t position() const { return position_; }

 private:
  ReceiveEnd loop();
  ReceiveEnd end(ReceiveEnd how);
  void sendHeader(const ZHeader& header);
  void askAgain();                    // ZRINIT while no file is open, ZRPOS at the position in one
  bool error(std::string_view what);  // true: too many in a row, cancelled
  std::optional<ReceiveEnd> takeFile(const ZHeader& header);
  std::optional<ReceiveEnd> takeData(const ZHeader& header);

  ZmodemSeam& io_;
  ZmodemWaits waits_;
  FrameReader reader_;
  Escaper escaper_;
  bool inFile_ = false;
  std::int64_t position_ = 0;
  std::int64_t size_ = -1;
  std::string name_;  // of the file being received, as its ZFILE gave it
  long askedAt_ = 0;  // when ZRINIT or ZRPOS last went out
  int errors_ = 0;
  int timeouts_ = 0;
  int files_ = 0;
};

// Sends the seam's files (nextFile) in turn: ZRQINIT, each file's ZFILE and its data from
// where the receiver's ZRPOS says, within the receiver's buffer when it names one, ZFIN.
class ZmodemSender {
 public:
  explicit ZmodemSender(ZmodemSeam& io);
  TransmitEnd run();
  TransmitEnd resumeAfterLineError();
  TransmitEnd cancel();
  int filesSent() const { return files_; }
  // The receiver's ZRINIT was seen already (the terminal took it).
  void receiverReady() { skipRequest_ = true; }
  // Subpacket size: 1024 is the usual; the tests take smaller ones.
  std::size_t subpacket = 1024;
  // Without a receiver's buffer size: ZCRCQ after this many bytes, and no more than
  // `window` bytes sent beyond what the receiver acknowledged.
  std::int64_t ackEvery = 16384;
  std::int64_t window = 65536;

 private:
  enum class Reply { Header, Timeout, Cancelled, Key };
  enum class Phase { Start, Next, File, Data, Finish, Ended };
  TransmitEnd loop();
  TransmitEnd end(TransmitEnd how);
  Reply awaitHeader(long seconds, ZHeader& header);
  void sendHeader(const ZHeader& header);
  void takeInit(const ZHeader& header);
  // Each step is true to go on with the phase it set, false with `how` the end.
  bool awaitReceiver(TransmitEnd& how);
  bool offerFile(TransmitEnd& how);
  bool sendData(TransmitEnd& how);
  bool sendEnd(TransmitEnd& how);
  bool takeReply(const ZHeader& header, TransmitEnd& how, bool& reposition);
  TransmitEnd finish();
  TransmitEnd ended();
  void fileVerified();

  ZmodemSeam& io_;
  ZmodemWaits waits_;
  FrameReader reader_;
  Escaper escaper_;
  Phase phase_ = Phase::Start;
  std::optional<BatchFile> file_;
  std::int64_t position_ = 0;      // of the next subpacket in the file
  std::int64_t acknowledged_ = 0;  // the receiver's last ZACK or ZRPOS
  std::size_t receiverBuffer_ = 0;
  bool dataHeaderDue_ = false;
  bool eofSent_ = false;  // a ZEOF of the current file has gone
  bool crc32_ = false;
  bool skipRequest_ = false;
  int files_ = 0;
  int errors_ = 0;
};

}  // namespace telvaro

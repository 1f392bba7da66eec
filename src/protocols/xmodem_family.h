// The rest of the XMODEM family beside the checksum engine of xmodem.h: XMODEM-CRC,
// XMODEM-1K, YMODEM batch and YMODEM-G, as a block codec (pure) and a receiver and a
// sender as step machines over `FamilySeam`, which extends the checksum engine's seam.
//
// Blocks on the line (the number counts blocks modulo 256, whatever their size):
//   SOH n 255-n data[128]  check        STX n 255-n data[1024] check
// check: one byte, the sum of the data modulo 256 (checksum), or two bytes, the CRC-16 of
// the data (polynomial 0x1021, initial value 0, high byte first). Data short of a block is
// filled with SUB (0x1A), which receivers strip. A lost byte is never guessed at: a
// buffer of any other length is rejected and the block comes again.
//
// YMODEM puts block 0 before each file: the name (in lower case, no folder), NUL, the size
// in decimal, a blank, the modification time in octal seconds since 1970, NUL filling the
// rest; 128 bytes, 1024 when that does not fit. Block 0 with an empty name ends the batch.
// Its file's blocks are numbered from 1, and the file is cut to the size block 0 gave.
//
// Start and timings. The receiver asks with 'C' (CRC; 'G' for YMODEM-G): at once, then
// every 3 seconds (whole seconds of the time of day) while no block starts. After three
// unanswered requests XMODEM-CRC and XMODEM-1K fall back to NAK, the checksum form, and
// YMODEM goes on asking; from then on a request every 10 seconds, and the tenth 10-second
// period without a block cancels (about 110 s in all), as in the checksum engine. Between
// blocks the limits are the checksum engine's: a chunk wait (about 0.8 s) for a block to
// go on, NAK and a wait of 10-second periods for the next, 12 rejections in a row cancel.
// The sender starts on 'C' (CRC), NAK (checksum) or, for YMODEM, 'G' (streaming); waits
// 10 seconds for each reply, re-sends on NAK or silence, and gives up as the checksum
// engine does (more than 12 errors, or ten 10-second periods waiting for a start).
// XMODEM-1K sends 1024-byte blocks while a full one remains, 128-byte blocks for the
// tail, and 128-byte blocks for the rest of the file once a 1K block has been refused
// three times in a row. YMODEM sends 1K blocks as XMODEM-1K does.
// The end marker: EOT, answered by ACK; a YMODEM receiver answers the first EOT of a file
// with NAK and the repeat with ACK (the sender repeats EOT on NAK). YMODEM-G: no ACK for
// the blocks nor for block 0 (the receiver asks with 'G' again after it), the EOT is
// ACKed at once, and any error in a block cancels the batch.
// A cancel is CAN CAN (five are sent, for the noise); a single CAN is noise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocols/xmodem.h"

namespace telvaro {

namespace xmodem {
inline constexpr char SUB = 0x1A;
inline constexpr std::size_t largeDataSize = 1024;
inline constexpr char streamingRequest = 'G';
}  // namespace xmodem

// The CRC-16 of XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR.
// `crc` carries on from an earlier part of the same data.
std::uint16_t crc16(std::string_view data, std::uint16_t crc = 0);

enum class XmodemVariant {
  Crc,      // 128-byte blocks with CRC; checksum when the receiver starts with NAK
  OneK,     // as Crc, 1024-byte blocks while a full one remains
  Ymodem,   // batch: block 0 per file, 1K blocks, CRC
  YmodemG,  // as Ymodem; the receiver asks for streaming
};
// "XMODEM-CRC", "XMODEM-1K", "YMODEM", "YMODEM-G": the name the screen texts show.
std::string_view variantName(XmodemVariant variant);
bool isBatch(XmodemVariant variant);

enum class BlockCheck { Checksum, Crc };

// The block numbered `number` with `data` (at most `size` bytes, filled with SUB), `size`
// being 128 (SOH) or 1024 (STX).
std::string buildFamilyBlock(std::uint8_t number, std::string_view data, std::size_t size,
                             BlockCheck check);
// The length of the block a buffer starts, by its first byte: 128 or 1024 data bytes plus
// header and check; 0 when the first byte starts no block.
std::size_t familyBlockLength(std::string_view buffer, BlockCheck check);

// What a received buffer is, first rule that applies.
enum class FamilyVerdict {
  Timeout,          // nothing came
  EndOfFile,        // exactly EOT
  Cancel,           // two CANs in a row at its start
  HeaderError,      // neither SOH nor STX first
  Long,             // more than the block its first byte starts
  Short,            // fewer
  ComplementError,  // the number's complement does not match
  Repeat,           // a whole block carrying the number before the expected one
  NumberError,      // any other number than the expected one
  CheckError,       // checksum or CRC wrong
  Accept,
};
struct FamilyBlock {
  FamilyVerdict verdict = FamilyVerdict::Timeout;
  std::string_view data;  // Accept and Repeat: the data bytes, 128 or 1024
};
// `expected`: the number of the next block; the number before it is a repeat.
FamilyBlock evaluateFamilyBuffer(std::string_view buffer, std::uint8_t expected, BlockCheck check);

// A file of a YMODEM batch as block 0 gives it. `size` and `mtime` are -1 when unknown.
struct BatchFile {
  std::string name;
  std::int64_t size = -1;
  std::int64_t mtime = -1;  // seconds since 1970, UTC
};
// The data of block 0 (128 or 1024 bytes, NUL-filled) for `file`, its name lower-cased;
// an empty name gives the block that ends the batch.
std::string buildBatchHeader(const BatchFile& file);
// Block 0's data read back: nothing when it holds no name (the batch is over). Tolerant
// of what senders put after the time (a mode, a serial number, blanks) and of fields
// left out; a size or time that does not parse is unknown.
std::optional<BatchFile> parseBatchHeader(std::string_view data);

// The blocks a file of `length` bytes goes in, for the count on row 25: 128-byte blocks,
// and for OneK and YMODEM 1K blocks while a full one remains. An empty file is none.
std::int64_t familyBlockCount(XmodemVariant variant, std::int64_t length);

// The program as the family's engines see it: the checksum engine's helpers, and data at
// byte offsets in place of its 128-byte records (a block holds 128 or 1024 bytes, and a
// YMODEM file ends where its size says).
class FamilySeam : public XmodemSeam {
 public:
  // What is waiting, without waiting (the streaming sender's look for a cancel).
  virtual std::string takeWaiting() = 0;
  // The file being received: `data` belongs at byte `offset` (from 0, a multiple of 128).
  // The default writes it as the checksum engine's 128-byte records (writeRecord), the
  // last one short when the data end there.
  virtual void writeData(std::int64_t offset, std::string_view data);
  // The file being sent: up to `size` bytes from `offset` (a multiple of 128), short at
  // the file's end. The default reads 128-byte records (readRecord) within fileLength.
  virtual std::string readData(std::int64_t offset, std::size_t size);

  enum class FileTaken { Accepted, Skipped };
  // YMODEM receive: block 0 announced `file`. Skipped: its blocks are acknowledged and
  // dropped (a refused name; the seam says why).
  virtual FileTaken beginFile(const BatchFile& file) {
    (void)file;
    return FileTaken::Accepted;
  }
  // A file ended complete: received, its end marker came (made whole before it is
  // acknowledged, so a failure still cancels); sent, its end marker was acknowledged.
  virtual void endFile() { endOfFile(); }
  // YMODEM send: the next file, opened so that readData and fileLength are its; nothing
  // when the batch is done.
  virtual std::optional<BatchFile> nextFile() { return std::nullopt; }
};

// Receives one file (XMODEM-CRC, -1K) or a batch (YMODEM, -G). Ends as the checksum
// receiver does; a batch is Complete when its empty block 0 came.
class FamilyReceiver {
 public:
  FamilyReceiver(FamilySeam& io, XmodemVariant variant) : io_(io), waits_(io), variant_(variant) {}
  ReceiveEnd run();
  // After a line error: the block in progress is rejected (under YMODEM-G: cancelled).
  ReceiveEnd resumeAfterLineError();
  // After any other failure: cancel by receiver.
  ReceiveEnd cancel();
  // In the file now being received (the last one once the run ended): blocks accepted,
  // and the bytes they put in the file.
  std::int64_t blocksWritten() const { return blockCount_ - 1; }
  std::int64_t bytesWritten() const { return written_; }
  int filesReceived() const { return files_; }
  BlockCheck check() const { return check_; }

 private:
  enum class Step { WaitForStart, Assemble, Evaluate, Reject, Next, Cancel, Ended };
  ReceiveEnd go(Step step);
  Step waitForBlockStart();
  Step assemble();
  Step evaluate();
  Step accept(std::string_view data);
  Step acceptHeader(std::string_view data);
  Step repeat();
  Step endOfFile();
  Step reject(std::string_view message);
  Step next();
  Step end(ReceiveEnd how);
  void drainLine();
  bool readStart();
  void sendRequest();
  void startPhase(bool header);
  char request() const;

  FamilySeam& io_;
  XmodemWaits waits_;
  XmodemVariant variant_;
  BlockCheck check_ = BlockCheck::Crc;
  std::string buffer_;
  std::uint8_t blockNumber_ = 1;
  std::int64_t blockCount_ = 1;
  std::string pending_;       // streaming: what came after the block in the buffer
  std::int64_t offset_ = 0;   // bytes of the file the accepted blocks carried
  std::int64_t written_ = 0;  // of them, the bytes written (a YMODEM file ends at its size)
  std::int64_t size_ = -1;    // YMODEM: the size block 0 gave
  int errorCount_ = 0;
  int requests_ = 0;    // start requests sent in the current phase
  long requestAt_ = 0;  // the time of day of the last of them
  int files_ = 0;
  bool started_ = false;    // the sender has begun the phase (a block came)
  bool streaming_ = false;  // YMODEM-G
  bool inHeader_ = false;   // YMODEM: block 0 is awaited
  bool skipping_ = false;   // YMODEM: the file's blocks are dropped
  bool eotSeen_ = false;    // YMODEM: the first EOT of the file was NAKed
  ReceiveEnd end_ = ReceiveEnd::Complete;
};

// Sends one file (XMODEM-CRC, -1K) or the seam's files in turn (YMODEM). An empty
// XMODEM file is EOT alone; an empty YMODEM file is its block 0 and EOT.
class FamilySender {
 public:
  FamilySender(FamilySeam& io, XmodemVariant variant) : io_(io), waits_(io), variant_(variant) {}
  TransmitEnd run();
  // After a line error while waiting: the block (or the end marker) goes again.
  TransmitEnd resumeAfterLineError();
  // After any other failure, or when the terminal is entered mid-transfer.
  TransmitEnd cancel();
  // The block most recently sent in the file now being sent, from 1, and the bytes of
  // the file the acknowledged blocks covered.
  std::int64_t blocksSent() const { return blockCount_; }
  std::int64_t bytesAcknowledged() const { return acknowledged_; }
  int filesSent() const { return files_; }
  BlockCheck check() const { return check_; }
  bool streaming() const { return streaming_; }

 private:
  enum class Step {
    AwaitStart,
    SendHeader,
    Send,
    AwaitReply,
    Resend,
    SendEot,
    Done,
    ByReceiver,
    ByTransmitter,
    NotAcknowledged
  };
  // What the block or marker on its way is: the reply to it decides what follows.
  enum class Phase { Header, Data, Eot, BatchEnd };
  TransmitEnd go(Step step);
  Step awaitStart();
  Step sendHeader();
  Step send();
  Step awaitReply();
  Step acknowledged(bool requestFollows);
  Step refused();
  Step resend();
  Step sendEot();
  Step fileDone(bool requestFollows);
  char dropWaitingSaveRequest();
  std::size_t blockSizeAt(std::int64_t offset) const;
  void prepareNext();
  Step waitForStart(Step then);

  FamilySeam& io_;
  XmodemWaits waits_;
  XmodemVariant variant_;
  BlockCheck check_ = BlockCheck::Crc;
  Phase phase_ = Phase::Data;
  Step afterStart_ = Step::Send;  // where the next start request leads
  char earlyRequest_ = '\0';      // a request that waited when the command began
  std::int64_t blockCount_ = 0;
  std::int64_t offset_ = 0;        // of the current block's data in the file
  std::int64_t acknowledged_ = 0;  // bytes covered by acknowledged blocks
  std::int64_t fileLength_ = 0;
  std::string current_;          // the block on its way, kept for re-sending
  std::size_t currentData_ = 0;  // the bytes of the file it carries
  struct Prepared {
    std::int64_t offset = -1;  // of its data; -1: none
    std::size_t size = 0;      // its block's data size
    std::size_t data = 0;      // the bytes of the file it carries
    std::string block;
  } prepared_;  // the next block, built ahead
  int errorCount_ = 0;
  int largeRefusals_ = 0;  // refusals in a row of the current 1K block
  int files_ = 0;
  bool large_ = false;       // 1K blocks while a full one remains
  bool negotiated_ = false;  // the first start request decided the check
  bool awaitingStart_ = false;
  bool streaming_ = false;
};

}  // namespace telvaro

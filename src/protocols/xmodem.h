// Checksum XMODEM in both directions: the block codec (pure), and the receiver and the
// sender as step machines over a small seam to the program around them.
//
// A block on the line is 132 bytes: SOH, the block number modulo 256 (the first block is
// 1), its complement 255 - number, 128 data bytes, and the sum of the data modulo 256.
//
// The engines know nothing of the program: every wait, byte, key, screen line and record
// goes through `XmodemSeam`, whose members are the helpers both directions share. A
// failure thrown by the seam (a full disk, a line error) leaves the engine where it was;
// the error trap then continues it with one of its resume entries. The transfers of the
// running program run them on a seam of the program's own (transfer/xmodem_transfers.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace telvaro {

namespace xmodem {
inline constexpr char SOH = 1;
inline constexpr char STX = 2;  // starts a 1024-byte block, which this transfer does not take
inline constexpr char EOT = 4;
inline constexpr char ACK = 6;
inline constexpr char NAK = 21;
inline constexpr char CAN = 24;
inline constexpr std::size_t dataSize = 128;
inline constexpr std::size_t blockSize = 132;
// A cancel is more than one CAN: a peer that needs two in a row still sees it when line
// noise takes one.
inline constexpr std::string_view cancelBytes = "\x18\x18\x18\x18\x18";
// A receiver's request for the CRC form.
inline constexpr char crcRequest = 'C';
// The longest silence a block wait allows before it counts: 73 pauses of 0.2 tick.
inline constexpr double chunkWaitTicks = 73 * 0.2;
}  // namespace xmodem

std::uint8_t blockChecksum(std::string_view data);
// SOH, number, complement, the data filled up to 128 bytes with NUL, checksum.
std::string buildBlock(std::uint8_t number, std::string_view data);

// What a received buffer is, first rule that applies.
enum class BlockVerdict {
  Timeout,          // nothing came
  EndOfFile,        // exactly EOT
  Cancel,           // exactly CAN, or a burst starting with two CANs
  Long,             // more than 132 bytes
  Short,            // fewer than 132 (a lost byte is never guessed at)
  HeaderError,      // 132 bytes without SOH, or a header that cannot be a block's
  Repeat,           // a valid block carrying the number before the expected one
  NumberError,      // a block number other than the expected one
  ComplementError,  // the number's complement does not match
  ChecksumError,
  Accept,
};
// `expected`: the number of the next block. The number before it is a repeat: the block
// accepted last, come again after a lost ACK, or at the start block 0, which a YMODEM
// sender puts before its file (its name and length), skipped so that the file follows.
BlockVerdict evaluateBuffer(std::string_view buffer, std::uint8_t expected);

// A reply that cancels: a single CAN, or two CANs in a row anywhere (a burst).
bool isCancel(std::string_view reply);

// The program as the engines see it. Each member is one helper of the transfer.
class XmodemSeam {
 public:
  virtual ~XmodemSeam() = default;
  // readChunk: everything that has arrived, at most 255 bytes. Waits for the first byte
  // at most `xmodem::chunkWaitTicks` and returns as soon as one is there; empty when
  // nothing came.
  virtual std::string readChunk() = 0;
  // purgeLine: discards what waits in the receive queue, without waiting.
  virtual void purgeLine() = 0;
  // The bytes exactly as given: no line end, no line feed after a carriage return.
  virtual void send(std::string_view bytes) = 0;
  void sendByte(char c) { send(std::string_view(&c, 1)); }
  // The time of day in whole seconds, 0 to 86399.
  virtual long secondsOfDay() = 0;
  // checkCancelKey: takes one waiting key; true when it was Alt-R or Alt-T.
  virtual bool checkCancelKey() = 0;
  // Text at the cursor through the console writer; printLine starts a new line after it.
  virtual void print(std::string_view text) = 0;
  virtual void printLine(std::string_view text = {}) = 0;
  // The file being received: record n, from 1, gets the 128 data bytes of a block.
  virtual void writeRecord(std::int64_t n, std::string_view data) = 0;
  // The sender's end marker came: the received file is made whole before the sender is
  // told, so a failure here still cancels the transfer.
  virtual void endOfFile() {}
  // The file being sent: record n, from 1 (at most 128 bytes; short at the file's end).
  virtual std::string readRecord(std::int64_t n) = 0;
  virtual std::int64_t fileLength() = 0;
};

// The wait helpers both directions share: the 10-second timer on the time of day, its
// count of expiries and the cancel request of the keys and of the limit.
class XmodemWaits {
 public:
  explicit XmodemWaits(XmodemSeam& io) : io_(io) {}
  void startTimer() { timerStart_ = io_.secondsOfDay(); }
  // 10 seconds or more since startTimer, counted on across the hour and midnight.
  bool timerExpired();
  // The first nine expiries restart the timer; the tenth requests the cancel. True then.
  bool countTimeout();
  void checkCancelKey();
  // A new wait for a start or a reply: no cancel requested, no expiry counted, the timer
  // running from now.
  void beginWait();

  int timeoutCount = 0;
  bool cancelRequested = false;

 private:
  XmodemSeam& io_;
  long timerStart_ = 0;
};

enum class ReceiveEnd { Complete, CancelledByTransmitter, CancelledByReceiver };

// startXmodemReceive: waits for the sender, accepts blocks in order as records 1, 2, ...
// and ends at EOT or a cancel. Control bytes go out bare.
class XmodemReceiver {
 public:
  explicit XmodemReceiver(XmodemSeam& io) : io_(io), waits_(io) {}
  ReceiveEnd run();
  // After a line error: the block in progress is rejected and the transfer goes on.
  ReceiveEnd resumeAfterLineError();
  // After any other failure (a full disk, a timeout, an overflow): cancel by receiver.
  ReceiveEnd cancel();
  // Records written so far: what a cancelled receive leaves in a file that was new.
  std::int64_t blocksWritten() const { return blockCount_ - 1; }

 private:
  enum class Step { WaitForStart, Assemble, Evaluate, Reject, Next, Cancel, Ended };
  ReceiveEnd go(Step step);
  Step waitForBlockStart();
  Step assemble();
  Step evaluate();
  Step accept();
  Step reject(std::string_view message);
  Step next();
  Step end(ReceiveEnd how);

  XmodemSeam& io_;
  XmodemWaits waits_;
  std::string buffer_;
  std::uint8_t blockNumber_ = 1;  // expected next
  std::int64_t blockCount_ = 1;   // shown in messages; the record the next block goes to
  int errorCount_ = 0;            // rejections since the last accepted block
  bool toldOfLargeBlocks_ = false;
  ReceiveEnd end_ = ReceiveEnd::Complete;
};

enum class TransmitEnd { Complete, CancelledByReceiver, CancelledByTransmitter, NotAcknowledged };

// startXmodemTransmit: waits for the receiver's NAK, sends the file's records as blocks,
// re-sends on NAK or silence, and ends with EOT. An empty file is EOT alone.
class XmodemSender {
 public:
  explicit XmodemSender(XmodemSeam& io) : io_(io), waits_(io) {}
  TransmitEnd run();
  // After a line error while waiting: the block (or the end marker) goes again.
  TransmitEnd resumeAfterLineError();
  // After any other failure, or when the terminal is entered mid-transfer.
  TransmitEnd cancel();

 private:
  enum class Step {
    AwaitStart,
    Send,
    AwaitReply,
    Resend,
    SendEot,
    Done,
    ByReceiver,
    ByTransmitter,
    NotAcknowledged
  };
  TransmitEnd go(Step step);
  Step awaitStart();
  Step send();
  Step awaitReply();
  Step resend();
  Step sendEot();
  void prepareBlock();

  XmodemSeam& io_;
  XmodemWaits waits_;
  std::int64_t blockCount_ = 0;  // the block most recently prepared, from 1
  std::int64_t bytesSent_ = 0;   // 128 times blockCount_
  std::int64_t fileLength_ = 0;
  std::string current_, prepared_;
  int errorCount_ = 0;  // NAKs and re-sends since the last ACK
  bool started_ = false;
  bool lastBlockSent_ = false;
  bool eotSent_ = false;
  bool toldOfCrc_ = false;
};

}  // namespace telvaro

// The records of file transfer: the transfer state every command of the subsystem shares,
// the working values of a transmission, and the capture buffer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace telvaro {

// The working values of a text, binary or paced transmission, set by startTransmission.
struct Transmission {
  std::uintmax_t fileLength = 0;     // taken when the transmission starts
  std::uintmax_t recordNumber = 0;   // the 128-byte record being sent, from 1
  std::uint64_t charsPerMinute = 0;  // the line's speed times 6
  // Where continueTransmission goes on: the start of the next record, or, inside record
  // recordNumber, byte `resumeAt` of the file (counted from 0). At the end of a full
  // record that is the flow-control and key check after it.
  bool insideRecord = false;
  std::uintmax_t resumeAt = 0;
  // A failure interrupted it: the keys are looked at before it goes on, so a line that
  // fails at every send still takes Alt-T.
  bool keysFirst = false;
};

// How a file goes over the line, as the prompt's option asked: plain text (no option),
// "=B" binary, "=X" XMODEM, "=P" paced text, and the rest of the XMODEM family: "=C"
// XMODEM-CRC, "=K" XMODEM-1K, "=Y" YMODEM batch, and "=Z" ZMODEM batch.
enum class TransferMode : std::uint8_t {
  Text, Binary, Xmodem, Paced, XmodemCrc, Xmodem1K, Ymodem, Zmodem
};

// A mode of the XMODEM family ("=X", "=C", "=K", "=Y") or ZMODEM ("=Z"): 8 data bits, no
// stripping, the transfer's own screens.
constexpr bool isXmodemMode(TransferMode mode) {
  return mode == TransferMode::Xmodem || mode == TransferMode::XmodemCrc ||
         mode == TransferMode::Xmodem1K || mode == TransferMode::Ymodem ||
         mode == TransferMode::Zmodem;
}
// A batch: the receive names a drive, the files bring their own names; the send takes a
// wild card.
constexpr bool isBatchMode(TransferMode mode) {
  return mode == TransferMode::Ymodem || mode == TransferMode::Zmodem;
}

struct TransferState {
  bool receiveActive = false;
  TransferMode receiveMode = TransferMode::Text;  // Text or an XMODEM mode
  std::string receiveFileName, lastReceiveName;
  bool transmitActive = false;
  TransferMode transmitMode = TransferMode::Text;
  std::string transmitFileName, lastTransmitName;
  std::string pacingPrompt;
  int pacingSeconds = 0;
  std::string viewFileName, lastViewName, lastSpec;
  bool cancelRequested = false;
  // The remote sent XOFF and no XON since: the transmission holds.
  bool xoffHold = false;
  Transmission transmission;
  // A YMODEM send: the files it sends in turn (the one named, or those its wild card
  // matches), and how many have been opened so far.
  std::vector<std::string> batchFiles;
  std::size_t batchNext = 0;
  // A receiver's ZRINIT came to the terminal: the transmit prompt takes ZMODEM for an
  // answer without an option.
  bool zmodemOffered = false;
  // The status line of the receive or transmission in progress (" Receiving ..."), shown
  // again on row 25 whenever a command ends; empty while none runs.
  std::string transferStatus;
};

// Five slots of up to 255 received characters, written to disk only while the remote is
// stopped.
struct CaptureBuffer {
  static constexpr std::size_t slotLength = 255;
  std::array<std::string, 6> slot;  // 1 to 5; [0] unused
  int currentSlot = 1;              // the slot being filled; 1 when empty
  bool flushPending = false;        // XOFF went out for a write-out, due once the line is quiet
};

}  // namespace telvaro

/*
 * Builds and classifies 132-byte checksum blocks and keeps the timeout and cancel bookkeeping of a
 * wait. The block functions hold no state; buildBlock and evaluateBuffer share blockChecksum, so
 * both sides sum the same 128 bytes. The wait methods share a start time, an expiry count and a
 * cancel flag, which beginWait resets together.
 */
#include <string>

#include "protocols/xmodem.h"

namespace telvaro {

using namespace xmodem;

namespace {

constexpr long secondsPerDay = 24 * 60 * 60;
constexpr long timerSeconds = 10;
constexpr int timeoutLimit = 10;

std::uint8_t byteAt(std::string_view s, std::size_t i) {
  return static_cast<std::uint8_t>(s[i]);
}

}  // namespace

std::uint8_t blockChecksum(std::string_view data) {
  unsigned sum = 0;
  for (char c : data) sum += static_cast<std::uint8_t>(c);
  return static_cast<std::uint8_t>(sum);
}

std::string buildBlock(std::uint8_t number, std::string_view data) {
  std::string block;
  block.reserve(blockSize);
  block += SOH;
  block += static_cast<char>(number);
  block += static_cast<char>(255 - number);
  block += data.substr(0, dataSize);
  // Pads before summing, so the checksum covers the NULs too and even empty data gives a full
  // block.
  block.resize(3 + dataSize, '\0');
  block += static_cast<char>(blockChecksum(std::string_view(block).substr(3, dataSize)));
  return block;
}

bool isCancel(std::string_view reply) {
  return reply == std::string_view(&CAN, 1) || reply.find("\x18\x18") != std::string_view::npos;
}

BlockVerdict evaluateBuffer(std::string_view buffer, std::uint8_t expected) {
  if (buffer.empty()) return BlockVerdict::Timeout;
  if (buffer == std::string_view(&EOT, 1)) return BlockVerdict::EndOfFile;
  // Two CANs count only at the start here, since block data may hold them; isCancel looks anywhere
  // in a reply.
  if (buffer == std::string_view(&CAN, 1) || buffer.starts_with("\x18\x18"))
    return BlockVerdict::Cancel;
  if (buffer.size() > blockSize) return BlockVerdict::Long;
  if (buffer.size() < blockSize) return BlockVerdict::Short;
  // The length checks above keep indexes 1, 2 and 131 in range.
  const std::uint8_t number = byteAt(buffer, 1), complement = byteAt(buffer, 2);
  // A real block's number and complement share no bit, so SOH & number & complement is 0.
  if (buffer[0] != SOH || (byteAt(buffer, 0) & number & complement) != 0)
    return BlockVerdict::HeaderError;
  // A repeat is checked as fully as a new block: a damaged block whose number byte took
  // the previous number must be sent again, not acknowledged.
  const bool previous = number == static_cast<std::uint8_t>(expected - 1);
  // The cast above wraps: with 0 expected, 255 is the repeat.
  if (number != expected && !previous) return BlockVerdict::NumberError;
  if (complement != 255 - number) return BlockVerdict::ComplementError;
  if (blockChecksum(buffer.substr(3, dataSize)) != byteAt(buffer, 131))
    return BlockVerdict::ChecksumError;
  return previous ? BlockVerdict::Repeat : BlockVerdict::Accept;
}

bool XmodemWaits::timerExpired() {
  long elapsed = (io_.secondsOfDay() - timerStart_) % secondsPerDay;
  // Past midnight the difference is negative: from 86395 to 5 gives -86390, corrected to 10, which
  // is expired.
  if (elapsed < 0) elapsed += secondsPerDay;
  return elapsed >= timerSeconds;
}

bool XmodemWaits::countTimeout() {
  if (timeoutCount < timeoutLimit - 1) {
    startTimer();
    ++timeoutCount;
    return false;
  }
  // The count stays at 9, so further calls keep returning true until beginWait.
  cancelRequested = true;
  return true;
}

void XmodemWaits::checkCancelKey() {
  // Only ever sets the flag, so a poll without a key keeps an earlier request.
  if (io_.checkCancelKey()) cancelRequested = true;
}

void XmodemWaits::beginWait() {
  cancelRequested = false;
  timeoutCount = 0;
  startTimer();
}

}  // namespace telvaro

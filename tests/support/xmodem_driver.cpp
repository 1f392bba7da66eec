/*
 * Serves an XMODEM engine from memory and the given devices. Incoming bytes leave the receive
 * queue through readChunk or purgeLine, which both count line errors. Records are numbered from 1,
 * read out of one string and written into a map.
 */
#include "support/xmodem_driver.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

namespace telvaro::test {

namespace {

constexpr std::size_t chunkLimit = 255;

}  // namespace

std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::string paddedWith(std::string data, char fill) {
  // Rounds up to whole blocks of 128: 129 bytes become 256, while 0 and 128 stay as they are.
  data.resize((data.size() + 127) / 128 * 128, fill);
  return data;
}

std::string XmodemDriver::take() {
  if (queue_.takeLineError()) ++lineErrors;
  queue_.takeOverflow();
  return queue_.take(chunkLimit);
}

std::string XmodemDriver::readChunk() {
  const double deadline = clock_.ticks() + chunkWait;
  for (;;) {
    if (queue_.size() > 0) return take();
    const double left = deadline - clock_.ticks();
    if (left <= 0) return {};
    // Drained before the second look, so a byte pushed after it wakes the wait.
    queue_.drainWake();
    if (queue_.size() > 0) return take();
    // Rounded up and at least 1, so a fraction of a millisecond left still sleeps instead of
    // spinning.
    const int millis = static_cast<int>(std::ceil(left / ticksPerSecond * 1000));
    clock_.idle(&queue_, std::max(millis, 1));  // reads a tty into the queue
  }
}

void XmodemDriver::purgeLine() {
  queue_.fill();  // what the tty holds counts as waiting too
  queue_.take(ReceiveQueue::capacity);
  if (queue_.takeLineError()) ++lineErrors;
  queue_.takeOverflow();
}

void XmodemDriver::send(std::string_view bytes) {
  device_.write(bytes);
}

long XmodemDriver::secondsOfDay() {
  if (timeOfDay) return timeOfDay();
  std::tm now = clock_.localTime();
  return now.tm_hour * 3600L + now.tm_min * 60L + now.tm_sec;
}

void XmodemDriver::printLine(std::string_view text) {
  screen_.append(text);
  screen_ += '\n';
}

void XmodemDriver::writeRecord(std::int64_t n, std::string_view data) {
  if (onRecord) onRecord(n);
  recordWrites.push_back(n);
  // A record written twice is listed twice in recordWrites, but only its last data stays here.
  records[n] = std::string(data);
}

std::string XmodemDriver::readRecord(std::int64_t n) {
  if (onRecord) onRecord(n);
  // With 300 bytes of source, record 3 starts at 256 and gives 44 bytes, unpadded; record 4 is
  // empty.
  const auto start = static_cast<std::size_t>((n - 1) * 128);
  return start < source.size() ? source.substr(start, 128) : std::string();
}

std::vector<std::string> XmodemDriver::lines() const {
  std::vector<std::string> out;
  std::istringstream in(screen_);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string XmodemDriver::screen() const {
  return screen_;
}

std::string XmodemDriver::received() const {
  std::string file;
  // The map goes by record number, not by order of writing; a missing number leaves no gap.
  for (const auto& [n, data] : records) file += data;
  return file;
}

}  // namespace telvaro::test

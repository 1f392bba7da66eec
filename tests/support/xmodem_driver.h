// The XMODEM engines' seam on bare platform devices, for tests and the benchmark: a
// clock, a serial device with its receive queue, a scripted cancel key, the screen as a
// list of lines, the received file as records and the sent file as a string. The same
// driver runs on the virtual clock with the fake line and on real time with the termios
// adapter: its chunk wait sleeps in the clock's idle wait on the queue, so it wakes when
// the first byte arrives.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "protocols/xmodem.h"

namespace telvaro::test {

// Test data: `size` bytes from a seeded generator, and data filled up to whole blocks.
std::string randomBytes(std::size_t size, unsigned seed);
std::string paddedWith(std::string data, char fill);

class XmodemDriver : public XmodemSeam {
 public:
  XmodemDriver(Clock& clock, SerialDevice& device, ReceiveQueue& queue)
      : clock_(clock), device_(device), queue_(queue) {}

  // --- what the test sets ---
  std::string source;  // the file being sent
  // Asked at every cancel-key check; true: Alt-R was pressed.
  std::function<bool()> cancelKey;
  // The time of day in whole seconds; by default from the clock's local time.
  std::function<long()> timeOfDay;
  // How long a chunk read waits for its first byte, in ticks.
  double chunkWait = xmodem::chunkWaitTicks;
  // Called with the record number before each record is written or read.
  std::function<void(std::int64_t)> onRecord;

  // --- what the engine did ---
  std::vector<std::string> lines() const;  // the screen text, one entry a line
  std::string screen() const;              // the same joined with '\n'
  std::string received() const;            // the records in order, as one file
  std::vector<std::int64_t> recordWrites;  // record numbers in the order written
  std::map<std::int64_t, std::string> records;
  long lineErrors = 0;

  // --- XmodemSeam ---
  std::string readChunk() override;
  void purgeLine() override;
  void send(std::string_view bytes) override;
  long secondsOfDay() override;
  bool checkCancelKey() override { return cancelKey && cancelKey(); }
  void print(std::string_view text) override { screen_.append(text); }
  void printLine(std::string_view text = {}) override;
  void writeRecord(std::int64_t n, std::string_view data) override;
  std::string readRecord(std::int64_t n) override;
  std::int64_t fileLength() override { return static_cast<std::int64_t>(source.size()); }

 private:
  std::string take();
  Clock& clock_;
  SerialDevice& device_;
  ReceiveQueue& queue_;
  std::string screen_;
};

}  // namespace telvaro::test

// The ZMODEM engines' seam for tests and the benchmark: the checksum engines' driver
// underneath (the line, the clock, the keys, the screen), the files a batch brings in as
// strings written at their offsets, the files one sends, and what was kept of a file
// given up, for the resume of the next run.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "protocols/zmodem.h"
#include "support/xmodem_driver.h"

namespace telvaro::test {

class ZmodemDriver : public ZmodemSeam {
 public:
  ZmodemDriver(Clock& clock, SerialDevice& device, ReceiveQueue& queue)
      : x(clock, device, queue), clock_(clock), device_(device), queue_(queue) {}

  XmodemDriver x;  // cancelKey, timeOfDay, lines() and the rest

  struct Received {
    BatchFile header;
    std::string data;
    bool complete = false;
    std::int64_t resumedAt = 0;
  };
  std::vector<Received> received;  // one entry per file taken
  std::function<bool(const BatchFile&)> skip;  // true skips the file
  // Partial files by name, as an earlier run left them: a file of that name resumes.
  std::map<std::string, std::string> partial;
  std::vector<std::pair<BatchFile, std::string>> outgoing;  // sent in order
  std::vector<std::int64_t> progressShown;
  int filesEnded = 0;

  std::string takeWaiting() override;
  // The chunk wait's first bytes, and all else that waits: ZMODEM streams.
  std::string readChunk() override {
    std::string chunk = x.readChunk();
    if (!chunk.empty()) chunk += queue_.take(ReceiveQueue::capacity);
    return chunk;
  }
  void purgeLine() override { x.purgeLine(); }
  // What the line has not taken is kept within `outputAhead`, as the program's own send
  // keeps it: the device hands it on while the clock waits.
  void send(std::string_view bytes) override;
  std::size_t outputAhead = 32768;
  long secondsOfDay() override { return x.secondsOfDay(); }
  bool checkCancelKey() override { return x.checkCancelKey(); }
  void print(std::string_view text) override { x.print(text); }
  void printLine(std::string_view text = {}) override { x.printLine(text); }
  void writeRecord(std::int64_t n, std::string_view data) override { x.writeRecord(n, data); }
  std::string readRecord(std::int64_t n) override { return x.readRecord(n); }
  std::int64_t fileLength() override { return static_cast<std::int64_t>(current_.size()); }
  void writeData(std::int64_t offset, std::string_view data) override;
  std::string readData(std::int64_t offset, std::size_t size) override;
  FileTaken beginFile(const BatchFile& file) override;
  std::int64_t resumeFrom() override;
  void endFile() override;
  void abandonFile() override;
  std::optional<BatchFile> nextFile() override;
  void progress(std::int64_t bytes, std::int64_t size) override;

 private:
  Clock& clock_;
  SerialDevice& device_;
  ReceiveQueue& queue_;
  std::string current_;  // the file being sent
  std::size_t nextOutgoing_ = 0;
};

}  // namespace telvaro::test

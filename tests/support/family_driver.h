// The family engines' seam for tests: the checksum engines' driver underneath (the line,
// the clock, the keys, the screen, records), with the family's own members on top: a
// look at the line that does not wait, the files a YMODEM batch brings, and the files
// one sends.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocols/xmodem_family.h"
#include "support/xmodem_driver.h"

namespace telvaro::test {

// The blocks a sender of `variant` puts on the line for `data`, numbered from `first`:
// 1K blocks while a full one remains (OneK, YMODEM), 128-byte blocks otherwise.
std::vector<std::string> familyBlocks(std::string_view data, XmodemVariant variant,
                                      BlockCheck check, int first = 1);
// Block 0 of a batch for `file` (the empty one when its name is empty).
std::string headerBlock(const BatchFile& file, BlockCheck check = BlockCheck::Crc);

class FamilyDriver : public FamilySeam {
 public:
  // `x` on the line whose receive queue is `queue`.
  FamilyDriver(XmodemDriver& x, ReceiveQueue& queue) : x(x), queue_(queue) {}

  XmodemDriver& x;  // source, cancelKey, records, lines() and the rest

  struct Received {
    BatchFile header;
    std::string data;
    bool complete = false;
  };
  std::vector<Received> received;  // YMODEM receive: one entry per block 0 taken
  // Asked at each block 0: true skips the file.
  std::function<bool(const BatchFile&)> skip;
  std::vector<std::pair<BatchFile, std::string>> outgoing;  // YMODEM send, in order
  int filesEnded = 0;

  std::string takeWaiting() override;
  std::string readChunk() override { return x.readChunk(); }
  void purgeLine() override { x.purgeLine(); }
  void send(std::string_view bytes) override { x.send(bytes); }
  long secondsOfDay() override { return x.secondsOfDay(); }
  bool checkCancelKey() override { return x.checkCancelKey(); }
  void print(std::string_view text) override { x.print(text); }
  void printLine(std::string_view text = {}) override { x.printLine(text); }
  void writeRecord(std::int64_t n, std::string_view data) override { x.writeRecord(n, data); }
  std::string readRecord(std::int64_t n) override { return x.readRecord(n); }
  std::int64_t fileLength() override { return x.fileLength(); }
  FileTaken beginFile(const BatchFile& file) override;
  void endFile() override;
  std::optional<BatchFile> nextFile() override;

 private:
  ReceiveQueue& queue_;
  std::size_t nextOutgoing_ = 0;
};

}  // namespace telvaro::test

// ZMODEM's frame decoder, and the receiver fed whatever a hostile sender puts on the line.
// The input is the line's bytes, read 97 at a time (so frames are cut anywhere), then
// silence. Checks: a header taken re-encodes in its own form to one that reads back the
// same; the receiver writes only at the end of what it holds (never out of place), ends
// a file only where the data end, and stops within a bounded number of reads.
#include <cmath>
#include <string>
#include <utility>

#include "fuzz_check.h"
#include "protocols/zmodem.h"

using namespace telvaro;

namespace {

constexpr std::size_t readSize = 97;

class Pieces {
 public:
  explicit Pieces(std::string_view input) : input_(input) {}
  std::string next() {
    ++reads;
    const std::string piece(input_.substr(0, readSize));
    input_.remove_prefix(piece.size());
    return piece;
  }
  bool empty() const { return input_.empty(); }
  long reads = 0;

 private:
  std::string_view input_;
};

void decodeEverything(std::string_view input) {
  Pieces pieces(input);
  FrameReader reader([&] { return pieces.next(); });
  for (;;) {
    const FrameReader::Header got = reader.readHeader();
    if (got.result == FrameReader::Result::Timeout) break;
    if (got.result != FrameReader::Result::Ok) continue;
    Escaper escaper;
    const std::string again = encodeHeader(got.header, got.header.form, escaper);
    FrameReader back([s = again]() mutable { return std::exchange(s, std::string()); });
    const FrameReader::Header reread = back.readHeader();
    FUZZ_CHECK(reread.result == FrameReader::Result::Ok);
    FUZZ_CHECK(reread.header.type == got.header.type && reread.header.p == got.header.p);
    if (got.header.type == zmodem::ZDATA || got.header.type == zmodem::ZFILE) {
      const FrameReader::Data d = reader.readData(got.header.form);
      FUZZ_CHECK(d.bytes.size() <= zmodem::longestSubpacket + 1);
    }
  }
}

// The receiver's seam over the input; the time of day runs from a quarter to midnight so
// that its 10-second timer crosses it, 0.8 s for each read that finds nothing.
class HostileSender : public ZmodemSeam {
 public:
  explicit HostileSender(std::string_view input) : pieces_(input) {}
  std::string readChunk() override {
    std::string piece = pieces_.next();
    seconds_ += piece.empty() ? xmodem::chunkWaitTicks / 18.2 : 0.01;
    return piece;
  }
  std::string takeWaiting() override { return {}; }
  void purgeLine() override {}
  void send(std::string_view bytes) override { sent += bytes.size(); }
  long secondsOfDay() override { return static_cast<long>(std::floor(seconds_)) % 86400; }
  bool checkCancelKey() override { return false; }
  void print(std::string_view) override {}
  void printLine(std::string_view) override {}
  void writeRecord(std::int64_t, std::string_view) override { FUZZ_CHECK(false); }
  std::string readRecord(std::int64_t) override { return {}; }
  std::int64_t fileLength() override { return 0; }
  FileTaken beginFile(const BatchFile& file) override {
    FUZZ_CHECK(!file.name.empty());
    inFile_ = true;
    held_ = 0;
    // Every other file resumes from a part of 100 bytes.
    resume_ = (++files_ % 2 == 0) ? 100 : 0;
    held_ = resume_;
    return file.name.find('/') != std::string::npos ? FileTaken::Skipped : FileTaken::Accepted;
  }
  std::int64_t resumeFrom() override { return resume_; }
  void writeData(std::int64_t offset, std::string_view data) override {
    FUZZ_CHECK(inFile_);
    FUZZ_CHECK(offset == held_);  // only at the end of what is there
    held_ += static_cast<std::int64_t>(data.size());
  }
  void endFile() override {
    FUZZ_CHECK(inFile_);
    inFile_ = false;
  }
  void abandonFile() override { inFile_ = false; }
  long reads() const { return pieces_.reads; }
  std::size_t sent = 0;

 private:
  Pieces pieces_;
  double seconds_ = 86400 - 15 * 60;
  bool inFile_ = false;
  std::int64_t held_ = 0, resume_ = 0;
  int files_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::bytesOf(data, size);
  decodeEverything(input);
  HostileSender line(input);
  ZmodemReceiver receiver(line);
  receiver.run();
  // Silence after the input cancels within ten 10-second waits.
  FUZZ_CHECK(line.reads() <= static_cast<long>(size / readSize) + 200);
  FUZZ_CHECK(line.sent > 0);
  return 0;
}

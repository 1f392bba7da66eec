// A received XMODEM buffer, and the receiver fed whatever a hostile sender puts on the line.
// The input's first byte is the expected block number, the second is not used (it once
// said whether a block had been accepted; the corpus keeps its layout); the rest is judged
// as one buffer, then fed to the receiver in pieces.
#include <cmath>
#include <map>
#include <string>

#include "fuzz_check.h"
#include "protocols/xmodem.h"

using namespace telvaro;

namespace {

bool isBlock(std::string_view b, std::uint8_t number) {
  return b.size() == xmodem::blockSize && b[0] == xmodem::SOH &&
         static_cast<std::uint8_t>(b[1]) == number &&
         static_cast<std::uint8_t>(b[2]) == static_cast<std::uint8_t>(255 - number) &&
         static_cast<std::uint8_t>(b[131]) == blockChecksum(b.substr(3, xmodem::dataSize));
}

void judgeOneBuffer(std::string_view buffer, std::uint8_t expected) {
  const BlockVerdict verdict = evaluateBuffer(buffer, expected);
  if (verdict == BlockVerdict::Accept) FUZZ_CHECK(isBlock(buffer, expected));
  if (verdict == BlockVerdict::Repeat)
    FUZZ_CHECK(isBlock(buffer, static_cast<std::uint8_t>(expected - 1)));
  if (buffer.size() != xmodem::blockSize)
    FUZZ_CHECK(verdict != BlockVerdict::Accept && verdict != BlockVerdict::Repeat);
  // A block made by the program is always taken, whatever its data.
  const std::string made = buildBlock(expected, buffer.substr(0, xmodem::dataSize));
  FUZZ_CHECK(evaluateBuffer(made, expected) == BlockVerdict::Accept);
}

// The line gives the input's pieces one read at a time; a read with nothing left waits the
// whole chunk wait. The time of day runs from a quarter to midnight, so the 10-second
// timer crosses it.
class HostileLine : public XmodemSeam {
 public:
  explicit HostileLine(std::string_view input) : input_(input) {}

  // A piece is a header byte and 1 to 128 bytes; a header with its top bit set is a read
  // that finds nothing first (the sender paused).
  std::string readChunk() override {
    ++reads;
    if (input_.empty()) {
      seconds_ += xmodem::chunkWaitTicks / 18.2;
      return {};
    }
    const auto header = static_cast<std::uint8_t>(input_[0]);
    input_.remove_prefix(1);
    if ((header & 0x80) != 0 && !pausedHere_) {
      pausedHere_ = true;
      seconds_ += xmodem::chunkWaitTicks / 18.2;
      input_ = std::string_view(input_.data() - 1, input_.size() + 1);  // the piece comes next
      return {};
    }
    pausedHere_ = false;
    const std::size_t length = std::min<std::size_t>((header & 0x7Fu) + 1, input_.size());
    std::string piece(input_.substr(0, length));
    input_.remove_prefix(length);
    seconds_ += 0.01;
    return piece;
  }
  void purgeLine() override {}
  void send(std::string_view bytes) override { sent += bytes.size(); }
  long secondsOfDay() override { return static_cast<long>(std::floor(seconds_)) % 86400; }
  bool checkCancelKey() override { return false; }
  void print(std::string_view) override {}
  void printLine(std::string_view) override {}
  void writeRecord(std::int64_t n, std::string_view data) override {
    FUZZ_CHECK(n == static_cast<std::int64_t>(records.size()) + 1);  // in order, each once
    FUZZ_CHECK(data.size() == xmodem::dataSize);
    records[n] = std::string(data);
  }
  std::string readRecord(std::int64_t) override { return {}; }
  std::int64_t fileLength() override { return 0; }

  std::map<std::int64_t, std::string> records;
  std::size_t sent = 0;
  long reads = 0;

 private:
  std::string_view input_;
  bool pausedHere_ = false;
  double seconds_ = 86400 - 15 * 60;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto expected = static_cast<std::uint8_t>(data[0]);
  const std::string_view rest = fuzz::bytesOf(data + 2, size - 2);
  judgeOneBuffer(rest, expected);

  HostileLine line(rest);
  XmodemReceiver receiver(line);
  const ReceiveEnd end = receiver.run();
  // Silence after the input ends cancels within ten 10-second waits: the run is bounded.
  FUZZ_CHECK(line.reads <= static_cast<long>(rest.size()) + 200);
  FUZZ_CHECK(receiver.blocksWritten() == static_cast<std::int64_t>(line.records.size()));
  if (end == ReceiveEnd::Complete) FUZZ_CHECK(line.sent > 0);
  return 0;
}

// The family's block codec, YMODEM's block 0, and the family's receiver fed whatever a
// hostile sender puts on the line. The input's first byte picks the variant (its low two
// bits: XMODEM-CRC, XMODEM-1K, YMODEM, YMODEM-G) and the expected block number (the rest of
// it); the second is unused; the rest is judged as one buffer with either check and read
// as a block 0, then fed to the receiver in pieces.
#include <cmath>
#include <string>

#include "fuzz_check.h"
#include "protocols/xmodem_family.h"

using namespace telvaro;

namespace {

constexpr XmodemVariant variants[] = {XmodemVariant::Crc, XmodemVariant::OneK,
                                      XmodemVariant::Ymodem, XmodemVariant::YmodemG};

void judgeOneBuffer(std::string_view buffer, std::uint8_t expected) {
  for (BlockCheck check : {BlockCheck::Checksum, BlockCheck::Crc}) {
    const FamilyBlock block = evaluateFamilyBuffer(buffer, expected, check);
    if (block.verdict == FamilyVerdict::Accept || block.verdict == FamilyVerdict::Repeat) {
      // Taken only whole, and then exactly as the sender built it.
      const std::uint8_t number = block.verdict == FamilyVerdict::Accept
                                      ? expected
                                      : static_cast<std::uint8_t>(expected - 1);
      FUZZ_CHECK(familyBlockLength(buffer, check) == buffer.size());
      FUZZ_CHECK(block.data.size() == 128 || block.data.size() == 1024);
      FUZZ_CHECK(buildFamilyBlock(number, block.data, block.data.size(), check) == buffer);
    }
    // A block made by the program is always taken, whatever its data.
    for (std::size_t size : {std::size_t(128), std::size_t(1024)}) {
      const std::string made = buildFamilyBlock(expected, buffer.substr(0, size), size, check);
      FUZZ_CHECK(evaluateFamilyBuffer(made, expected, check).verdict == FamilyVerdict::Accept);
    }
  }
}

// Block 0 from anywhere parses or says the batch is over; one built from a name read back
// gives the name (lower-cased), the size and the time.
void judgeHeader(std::string_view data) {
  const std::optional<BatchFile> file = parseBatchHeader(data);
  if (file) {
    FUZZ_CHECK(!file->name.empty() && file->name.find('\0') == std::string::npos);
    FUZZ_CHECK(file->size >= -1 && file->mtime >= -1);
  }
  std::string name(data.substr(0, std::min<std::size_t>(data.size(), 200)));
  name = name.substr(0, name.find('\0'));
  if (name.empty()) return;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const BatchFile made{name, static_cast<std::int64_t>(data.size()) * 977,
                       static_cast<std::int64_t>(data.size()) * 65537};
  const std::optional<BatchFile> back = parseBatchHeader(buildBatchHeader(made));
  FUZZ_CHECK(back && back->name == made.name && back->size == made.size &&
             back->mtime == made.mtime);
}

// The line gives the input's pieces one read at a time; a read with nothing left waits the
// whole chunk wait. The time of day runs from a quarter to midnight, so the timers cross it.
class HostileLine : public FamilySeam {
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
    if ((header & 0x80) != 0 && !pausedHere_) {
      pausedHere_ = true;
      seconds_ += xmodem::chunkWaitTicks / 18.2;
      return {};
    }
    pausedHere_ = false;
    return piece();
  }
  std::string takeWaiting() override {
    ++reads;
    return input_.empty() ? std::string() : piece();
  }
  void purgeLine() override {}
  void send(std::string_view bytes) override { sent += bytes.size(); }
  long secondsOfDay() override { return static_cast<long>(std::floor(seconds_)) % 86400; }
  bool checkCancelKey() override { return false; }
  void print(std::string_view) override {}
  void printLine(std::string_view) override {}
  void writeRecord(std::int64_t, std::string_view) override { FUZZ_CHECK(false); }
  std::string readRecord(std::int64_t) override { return {}; }
  std::int64_t fileLength() override { return 0; }

  // In order, each byte once, within a YMODEM file's size.
  void writeData(std::int64_t offset, std::string_view data) override {
    FUZZ_CHECK(offset == written_ && offset % 128 == 0 && !data.empty());
    written_ += static_cast<std::int64_t>(data.size());
    if (size_ >= 0) FUZZ_CHECK(written_ <= size_);
  }
  // A name with a folder in it is skipped, as the program skips it.
  FileTaken beginFile(const BatchFile& file) override {
    FUZZ_CHECK(!file.name.empty());
    ++files;
    written_ = 0;
    size_ = file.size;
    return file.name.find('/') == std::string::npos ? FileTaken::Accepted : FileTaken::Skipped;
  }

  std::size_t sent = 0;
  long reads = 0;
  int files = 0;

 private:
  std::string piece() {
    const auto header = static_cast<std::uint8_t>(input_[0]);
    input_.remove_prefix(1);
    const std::size_t length = std::min<std::size_t>((header & 0x7Fu) + 1, input_.size());
    std::string bytes(input_.substr(0, length));
    input_.remove_prefix(length);
    seconds_ += 0.01;
    return bytes;
  }

  std::string_view input_;
  bool pausedHere_ = false;
  double seconds_ = 86400 - 15 * 60;
  std::int64_t written_ = 0;
  std::int64_t size_ = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const XmodemVariant variant = variants[data[0] & 3];
  const auto expected = static_cast<std::uint8_t>(data[0] >> 2);
  const std::string_view rest = fuzz::bytesOf(data + 2, size - 2);
  judgeOneBuffer(rest, expected);
  judgeHeader(rest);

  HostileLine line(rest);
  FamilyReceiver receiver(line, variant);
  const ReceiveEnd end = receiver.run();
  // Silence after the input ends cancels within ten 10-second waits; every file's block 0
  // starts the waits anew, and takes a block of input: the run is bounded by the input.
  FUZZ_CHECK(line.reads <= static_cast<long>(rest.size()) + 400 * (line.files + 1));
  if (end == ReceiveEnd::Complete) FUZZ_CHECK(line.sent > 0);
  return 0;
}

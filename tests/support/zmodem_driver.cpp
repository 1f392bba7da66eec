/*
 * Runs a batch in memory, leaving the line to the XMODEM driver inside. An accepted beginFile
 * appends the entry that writeData and resumeFrom work on, so it must come before them. nextFile
 * chooses the string that readData serves.
 */
#include "support/zmodem_driver.h"

namespace telvaro::test {

void ZmodemDriver::send(std::string_view bytes) {
  x.send(bytes);
  // Bounded, so a line that never drains ends the loop with output still pending.
  for (int waits = 0; device_.pendingOutput() > outputAhead && waits < 10000; ++waits)
    clock_.idle(&queue_, 10, device_.watchOutput(outputAhead));
}

std::string ZmodemDriver::takeWaiting() {
  queue_.fill();
  return queue_.take(ReceiveQueue::capacity);
}

void ZmodemDriver::writeData(std::int64_t offset, std::string_view data) {
  std::string& file = received.back().data;
  const auto at = static_cast<std::size_t>(offset);
  // Writing 5 bytes at offset 10 of an empty file makes it 15 long, the first 10 zero.
  if (file.size() < at + data.size()) file.resize(at + data.size());
  file.replace(at, data.size(), data);
}

std::string ZmodemDriver::readData(std::int64_t offset, std::size_t size) {
  const auto at = static_cast<std::size_t>(offset);
  return at >= current_.size() ? std::string() : current_.substr(at, size);
}

ZmodemSeam::FileTaken ZmodemDriver::beginFile(const BatchFile& file) {
  if (skip && skip(file)) return FileTaken::Skipped;
  received.push_back({file, {}, false, 0});
  return FileTaken::Accepted;
}

std::int64_t ZmodemDriver::resumeFrom() {
  Received& file = received.back();
  const auto kept = partial.find(file.header.name);
  if (kept == partial.end()) return 0;
  file.data = kept->second;
  // Used once: a later file of this name starts at 0 unless abandonFile stores it again.
  partial.erase(kept);
  file.resumedAt = static_cast<std::int64_t>(file.data.size());
  return file.resumedAt;
}

void ZmodemDriver::endFile() {
  ++filesEnded;
  if (!received.empty()) received.back().complete = true;
}

void ZmodemDriver::abandonFile() {
  if (!received.empty()) partial[received.back().header.name] = received.back().data;
}

std::optional<BatchFile> ZmodemDriver::nextFile() {
  if (nextOutgoing_ >= outgoing.size()) return std::nullopt;
  const auto& [file, data] = outgoing[nextOutgoing_++];
  current_ = data;
  BatchFile out = file;
  // The size comes from the data itself, whatever the test put in the header.
  out.size = static_cast<std::int64_t>(data.size());
  return out;
}

void ZmodemDriver::progress(std::int64_t bytes, std::int64_t size) {
  (void)size;
  progressShown.push_back(bytes);
}

}  // namespace telvaro::test

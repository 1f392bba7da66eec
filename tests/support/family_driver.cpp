/*
 * Builds the expected blocks of a transfer and records what an engine does with a batch. Received
 * files pass from beginFile, which opens an entry, to endFile, which fills in its data from the
 * shared driver `x`. Outgoing files are handed out one per nextFile call.
 */
#include "support/family_driver.h"

namespace telvaro::test {

std::vector<std::string> familyBlocks(std::string_view data, XmodemVariant variant,
                                      BlockCheck check, int first) {
  std::vector<std::string> blocks;
  const bool large = variant != XmodemVariant::Crc;
  for (std::size_t at = 0, n = first; at < data.size(); ++n) {
    // For 1200 bytes with large blocks, the sizes are 1024, 128 and 128, the last given only 48
    // bytes of data.
    const std::size_t size = large && data.size() - at >= 1024 ? 1024 : 128;
    // The block number wraps to 0 after 255.
    blocks.push_back(buildFamilyBlock(static_cast<std::uint8_t>(n), data.substr(at, size), size,
                                      check));
    at += size;
  }
  return blocks;
}

std::string headerBlock(const BatchFile& file, BlockCheck check) {
  const std::string data = buildBatchHeader(file);
  return buildFamilyBlock(0, data, data.size(), check);
}

std::string FamilyDriver::takeWaiting() {
  queue_.fill();
  return queue_.take(ReceiveQueue::capacity);
}

FamilySeam::FileTaken FamilyDriver::beginFile(const BatchFile& file) {
  received.push_back({file, {}, false});
  x.records.clear();
  return skip && skip(file) ? FileTaken::Skipped : FileTaken::Accepted;
}

void FamilyDriver::endFile() {
  ++filesEnded;
  // An end without a begun file is still counted, but has no entry to complete.
  if (received.empty()) return;
  received.back().data = x.received();
  received.back().complete = true;
}

std::optional<BatchFile> FamilyDriver::nextFile() {
  if (nextOutgoing_ >= outgoing.size()) return std::nullopt;
  const auto& [file, data] = outgoing[nextOutgoing_++];
  x.source = data;
  return file;
}

}  // namespace telvaro::test

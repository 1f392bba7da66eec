// Bytes from the host terminal, in pieces at times 0 to 75 ms apart (around the 25 ms an
// Escape waits for the rest of a sequence), through the key decoder.
//
// Input: a mode byte (bit 0 set: the host does not send UTF-8), then the timed pieces.
#include <chrono>
#include <string>

#include "fuzz_check.h"
#include "platform/key_decode.h"

using namespace telvaro;

namespace {

using namespace std::chrono_literals;

// Decodes everything; returns how many keys came out.
std::size_t decodeAll(std::string_view in, bool utf8) {
  // Building the table of sequences costs more than decoding: copy one made once.
  static const KeyDecoder freshUtf8(true), freshBytes(false);
  KeyDecoder decoder = utf8 ? freshUtf8 : freshBytes;
  const KeyDecoder::TimePoint start{};
  std::size_t keys = 0;
  auto drain = [&](KeyDecoder::TimePoint now) {
    for (KeyValue key = decoder.next(now); !key.empty(); key = decoder.next(now)) {
      // One character, or 0 and an extended code.
      FUZZ_CHECK(key.size() == 1 || (key.size() == 2 && key[0] == '\0'));
      ++keys;
    }
  };
  std::chrono::milliseconds last{0};
  fuzz::forEachTimedPiece(in, 5ms, [&](std::string_view piece, std::chrono::milliseconds at) {
    drain(start + at);
    decoder.feed(piece, start + at);
    drain(start + at);
    last = at;
  });
  // Once the host has been quiet for a while, nothing is left undecided.
  drain(start + last + 1s);
  FUZZ_CHECK(!decoder.waiting());
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view in = fuzz::bytesOf(data + 1, size - 1);
  // Every key takes at least one byte.
  FUZZ_CHECK(decodeAll(in, (data[0] & 1) == 0) <= in.size());
  return 0;
}

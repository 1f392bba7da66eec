// Bytes from the host terminal, in pieces at times 0 to 75 ms apart (around the 25 ms an
// Escape waits for the rest of a sequence), through the key decoder.
//
// Input: a mode byte (bit 0 set: the host does not send UTF-8), then the timed pieces.
#include <chrono>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/host/key_decode.h"

using namespace telvaro;

namespace {

using namespace std::chrono_literals;

// Decodes everything; `bytewise`: each piece is read a byte at a time, as a program that
// reads the same bytes in smaller parts would.
std::vector<KeyValue> decodeAll(std::string_view in, bool utf8, bool bytewise) {
  // Building the table of sequences costs more than decoding: copy one made once.
  static const KeyDecoder freshUtf8(true), freshBytes(false);
  KeyDecoder decoder = utf8 ? freshUtf8 : freshBytes;
  const KeyDecoder::TimePoint start{};
  std::vector<KeyValue> keys;
  auto drain = [&](KeyDecoder::TimePoint now) {
    for (KeyValue key = decoder.next(now); !key.empty(); key = decoder.next(now)) {
      // One character, or 0 and an extended code.
      FUZZ_CHECK(key.size() == 1 || (key.size() == 2 && key[0] == '\0'));
      keys.push_back(key);
    }
  };
  std::chrono::milliseconds last{0};
  fuzz::forEachTimedPiece(in, 5ms, [&](std::string_view piece, std::chrono::milliseconds at) {
    drain(start + at);
    for (std::size_t i = 0; i < piece.size(); i += bytewise ? 1 : piece.size()) {
      decoder.feed(piece.substr(i, bytewise ? 1 : piece.size()), start + at);
      drain(start + at);
    }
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
  const bool utf8 = (data[0] & 1) == 0;
  const std::vector<KeyValue> keys = decodeAll(in, utf8, false);
  // Every key takes at least one byte.
  FUZZ_CHECK(keys.size() <= in.size());
  // How the bytes of one moment are split between reads changes nothing.
  FUZZ_CHECK(decodeAll(in, utf8, true) == keys);
  return 0;
}

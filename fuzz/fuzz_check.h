// What the fuzz targets share: a check that stops the run with its reason (libFuzzer saves
// the input that made it), and the targets' input helpers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace telvaro::fuzz {

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Input that arrives over time, as pieces: a header byte, then 1 to 16 bytes. The header's
// low four bits are the piece's length less one, its high four bits the gap before it in
// `unit`s. A last piece cut short keeps what there is.
template <typename Piece>
void forEachTimedPiece(std::string_view in, std::chrono::milliseconds unit, Piece piece) {
  std::chrono::milliseconds at{0};
  while (!in.empty()) {
    const auto header = static_cast<std::uint8_t>(in[0]);
    in.remove_prefix(1);
    at += unit * (header >> 4);
    const std::size_t length = (header & 15u) + 1;
    piece(in.substr(0, length), at);
    in.remove_prefix(in.size() < length ? in.size() : length);
  }
}

}  // namespace telvaro::fuzz

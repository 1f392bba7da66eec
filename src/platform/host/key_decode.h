// Host keyboard input -> PC key values. A host terminal sends bytes: plain characters,
// UTF-8 sequences and escape sequences for the function and cursor keys (xterm style,
// with the modifier parameter ESC [ 1 ; m X, plus whatever the terminal's terminfo entry
// names). The decoder turns them into what the PC keyboard gave: one character, or 0 and
// the extended scan code.
//
// Rules:
// - A byte below 128 is itself, except 127 (Backspace) -> 8 and 0 (Ctrl-@, Ctrl-Space)
//   -> the NUL key, extended code 3.
// - UTF-8 text becomes its code page 437 byte; a character page 437 lacks is dropped.
// - ESC x (how terminals send Alt-x) is the Alt key of x when the PC has one.
// - ESC with nothing after it within `escapeWait` is the Escape key (27).
// - F12 with any modifier is the printout key, Ctrl-PrtSc (114): desktop terminals keep
//   PrtSc for themselves.
// - Anything else starting with ESC (an unknown control sequence, a malformed or
//   truncated one, Alt with a key the PC has no code for) is dropped whole: no byte of it
//   reaches the program.
// - What a host terminal sends on its own (answers to queries, reports) is dropped whole
//   as it streams in, however long, without being held: a control sequence (ESC [ ...)
//   up to its final byte, and a control string (OSC ESC ], DCS ESC P, SOS ESC X, PM ESC ^,
//   APC ESC _) up to its terminator, ST (ESC \) or BEL. ESC P, ESC X and ESC ] alone are
//   still Alt-P, Alt-X and Alt-]: a string is taken only when more comes with them. A
//   string whose terminator never comes ends when the input pauses for `escapeWait`.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pc_keys.h"
#include "platform/platform.h"

namespace telvaro {

// Terminfo key capabilities (kf1, khome, kLFT5, ...) and the extended code of each, so
// that a terminal whose keys differ from the built-in table still decodes.
std::vector<std::pair<std::string, int>> terminfoKeyNames();

class KeyDecoder {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds escapeWait{25};

  // `utf8`: the host sends UTF-8 (otherwise bytes of 128 and up pass unchanged).
  explicit KeyDecoder(bool utf8 = true);

  // Adds or replaces a sequence; ignored unless it starts with ESC and has more after it.
  void addSequence(std::string_view sequence, int code);
  // Bytes read from the host at `now`.
  void feed(std::string_view bytes, TimePoint now);
  // The next complete key, or empty when none is (yet) complete.
  KeyValue next(TimePoint now);
  // True while bytes wait for the rest of a sequence.
  bool waiting() const { return !buffer_.empty(); }

 private:
  // What is being dropped after the bytes that began it.
  enum class Skip : std::uint8_t { None, Sequence, String };
  struct Step {
    std::size_t consumed = 0;  // 0: wait for more input
    KeyValue key;              // empty: the consumed bytes are dropped
    Skip then = Skip::None;    // what the bytes after them are
  };
  // Each step looks at the bytes that may form one key; `complete`: no more will join.
  Step escapeStep(std::string_view in, bool complete) const;
  Step utf8Step(std::string_view in, bool complete) const;
  Step plainStep(std::string_view in) const;
  // Drops bytes of the sequence or string being skipped; false: wait for more input.
  bool skipStep(TimePoint now);
  void forgetConsumedArrivals();
  std::size_t together();
  // No key is longer: input further on cannot change how the front decodes.
  static constexpr std::size_t longestPiece = 64;

  std::map<std::string, KeyValue, std::less<>> sequences_;
  std::size_t longest_ = 0;
  std::string buffer_;
  std::uint64_t consumed_ = 0;  // bytes taken from the front of the input so far
  // Where each fed piece starts (counted like consumed_) and when it came.
  std::deque<std::pair<std::uint64_t, TimePoint>> arrivals_;
  Skip skip_ = Skip::None;
  TimePoint skipLast_{};  // when the last skipped byte came
  bool utf8_;
};

}  // namespace telvaro

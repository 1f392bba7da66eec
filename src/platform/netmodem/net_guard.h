// The escape from on-line data to command mode: "+++" with a guard time of silence from the
// program before it and after it, the pluses typed within a guard time of each other.
// Pure: the caller says what time it is (seconds on any steady scale).
//
// Pluses that may be the start of an escape are held back. They go out as data as soon as
// anything shows they were not an escape: another byte, or a guard time passing between
// them. Only a complete escape swallows them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace telvaro {

class EscapeGuard {
 public:
  explicit EscapeGuard(double guardSeconds) : guard_(guardSeconds) {}

  // Silence is counted from `now` (going on line).
  void reset(double now);
  // The program wrote `bytes` at `now`; appends what goes on to the remote to `out`.
  void feed(std::string_view bytes, double now, std::string& out);
  // Time has passed: appends pluses that turned out to be data to `out`, and returns true
  // when the escape is complete.
  bool tick(double now, std::string& out);
  // When `tick` next has something to decide; nullopt while nothing is held.
  std::optional<double> deadline() const;
  bool holding() const { return held_ > 0; }

 private:
  void release(std::string& out);

  double guard_;
  double last_ = -1e300;  // when the program last wrote a byte
  int held_ = 0;
};

}  // namespace telvaro

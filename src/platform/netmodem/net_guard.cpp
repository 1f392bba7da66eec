#include "platform/netmodem/net_guard.h"

namespace telvaro {

void EscapeGuard::reset(double now) {
  last_ = now;
  held_ = 0;
}

void EscapeGuard::release(std::string& out) {
  out.append(static_cast<std::size_t>(held_), '+');
  held_ = 0;
}

void EscapeGuard::feed(std::string_view bytes, double now, std::string& out) {
  for (char c : bytes) {
    tick(now, out);
    bool quietBefore = now - last_ >= guard_;
    // A plus extends the escape when it opens it after silence or follows a held plus
    // quickly (an overdue held plus was released by the tick above).
    bool extends = c == '+' && held_ < 3 && (held_ > 0 || quietBefore);
    last_ = now;
    if (extends) {
      ++held_;
      continue;
    }
    release(out);
    out += c;
  }
}

bool EscapeGuard::tick(double now, std::string& out) {
  if (held_ == 0 || now - last_ < guard_) return false;
  if (held_ == 3) {
    held_ = 0;
    return true;
  }
  release(out);  // too slow between pluses: they were data
  return false;
}

std::optional<double> EscapeGuard::deadline() const {
  if (held_ == 0) return std::nullopt;
  return last_ + guard_;
}

}  // namespace telvaro

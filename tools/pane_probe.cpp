// What a program wrote to its terminal, for bench/flood.sh through `tmux pipe-pane -O`:
// reads that stream until it ends, counts its bytes, and notes when each flood line's
// number ("%08d " as flood_writer sends it) first went by, escape sequences skipped.
//
//   pane_probe OUTPUT
//
// OUTPUT gets "bytes=N" and then one "line-number seconds" row per number seen, in
// CLOCK_MONOTONIC seconds; it is written once the stream ends.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

double monotonic() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Finds "dddddddd " in a stream of terminal output, across reads.
class NumberScanner {
 public:
  void feed(const char* data, std::size_t n, double now) {
    for (std::size_t i = 0; i < n; ++i) step(static_cast<unsigned char>(data[i]), now);
  }
  std::vector<std::pair<long, double>> seen;

 private:
  enum class State { Text, Escape, Csi };
  void step(unsigned char c, double now) {
    switch (state_) {
      case State::Escape:
        state_ = c == '[' ? State::Csi : State::Text;
        return;
      case State::Csi:
        if (c >= 0x40 && c <= 0x7E) state_ = State::Text;
        return;
      case State::Text:
        break;
    }
    if (c == 0x1b) {
      state_ = State::Escape;
      digits_ = 0;
      return;
    }
    if (c >= '0' && c <= '9') {
      value_ = (digits_ == 0 ? 0 : value_ * 10) + (c - '0');
      ++digits_;
      return;
    }
    if (c == ' ' && digits_ == 8 && first_.emplace(value_, now).second)
      seen.emplace_back(value_, now);
    digits_ = 0;
  }
  State state_ = State::Text;
  int digits_ = 0;
  long value_ = 0;
  std::unordered_map<long, double> first_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  NumberScanner scanner;
  long long total = 0;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += n;
    scanner.feed(buffer, static_cast<std::size_t>(n), monotonic());
  }
  std::string temporary = std::string(argv[1]) + ".part";
  FILE* out = std::fopen(temporary.c_str(), "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "bytes=%lld\n", total);
  for (const auto& [line, when] : scanner.seen) std::fprintf(out, "%ld %.6f\n", line, when);
  std::fclose(out);
  std::rename(temporary.c_str(), argv[1]);
  return 0;
}

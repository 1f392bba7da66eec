// An XMODEM receiver as a board's boot loader has it: it asks for CRC-16 with "C" every few
// seconds until its time-out and never falls back to NAK (unless told to, after a number of
// requests), takes 128-byte (SOH) and 1024-byte (STX) blocks, and writes each accepted
// block to the output file at once, so what it leaves is always what it acknowledged.
//
//   crc_only_receiver [--line PATH] [--interval SECONDS] [--timeout SECONDS]
//                     [--nak-after N] OUTPUT
//
// --line: a tty or pty slave (made raw), or a Unix socket to connect to; without it the line
//         is standard input and output.
// --interval: seconds between start requests (default 3).
// --timeout: seconds to wait for the first block before giving up (default 90).
// --nak-after N: after N unanswered "C", ask with NAK for checksum blocks instead.
//
// Standard error gets one line per event; "started after N request(s) (CRC|checksum)" says
// how many start requests went out before the first block came. Exit status: 0 for a file
// received whole, 1 for a cancel by the sender, 2 for no start within the time-out, 3 for
// too many errors or a sender gone quiet, 64 for a bad command line.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr unsigned char SOH = 1, STX = 2, EOT = 4, ACK = 6, NAK = 21, CAN = 24;
constexpr int errorLimit = 10;
constexpr double blockWait = 10;  // silence before the next block counts as an error
constexpr double byteWait = 1;    // silence inside a block: the block is short

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CRC-16 with polynomial 0x1021 and initial value 0, the high byte first on the line.
std::uint16_t crc16(const unsigned char* data, std::size_t n) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= static_cast<std::uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

class Line {
 public:
  bool open(const char* path) {
    if (!path) {
      in_ = 0;
      out_ = 1;
      return true;
    }
    struct stat st {};
    if (::stat(path, &st) != 0) return false;
    if (S_ISSOCK(st.st_mode)) {
      in_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
      if (::connect(in_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    } else {
      in_ = ::open(path, O_RDWR | O_NOCTTY);
      termios t{};
      if (in_ < 0 || ::tcgetattr(in_, &t) != 0) return false;
      ::cfmakeraw(&t);
      t.c_cflag |= CLOCAL | CREAD;
      ::tcsetattr(in_, TCSANOW, &t);
    }
    out_ = in_;
    return true;
  }

  // One byte within `seconds`, or -1.
  int get(double seconds) {
    const double deadline = now() + seconds;
    for (;;) {
      unsigned char c;
      const ssize_t n = ::read(in_, &c, 1);
      if (n == 1) return c;
      if (n == 0) return -1;  // the far end is gone
      if (errno != EAGAIN && errno != EINTR) return -1;
      const double left = deadline - now();
      if (left <= 0) return -1;
      pollfd p{in_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left * 1000) + 1);
    }
  }

  void put(const void* bytes, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (n > 0) {
      const ssize_t w = ::write(out_, p, n);
      if (w > 0) {
        p += w;
        n -= static_cast<std::size_t>(w);
      } else if (w < 0 && errno != EINTR && errno != EAGAIN) {
        return;
      }
    }
  }
  void put(unsigned char c) { put(&c, 1); }

  // Reads until the line has been quiet for `byteWait`: what a damaged block left behind.
  void purge() {
    while (get(byteWait) >= 0) {
    }
  }

  void nonBlocking() { ::fcntl(in_, F_SETFL, ::fcntl(in_, F_GETFL) | O_NONBLOCK); }

 private:
  int in_ = -1, out_ = -1;
};

struct Options {
  const char* line = nullptr;
  const char* output = nullptr;
  double interval = 3;
  double timeout = 90;
  int nakAfter = 0;  // 0: never
};

class Receiver {
 public:
  Receiver(const Options& o, Line& line, FILE* out) : o_(o), line_(line), out_(out) {}

  int run() {
    const int first = awaitStart();
    if (first < 0) return first == -2 ? 1 : 2;
    return receive(first);
  }

 private:
  // Start requests until the first byte of a block; that byte, -1 at the time-out, -2 on a
  // cancel.
  int awaitStart() {
    const double start = now(), deadline = start + o_.timeout;
    int requests = 0;
    while (now() < deadline) {
      crc_ = !(o_.nakAfter > 0 && requests >= o_.nakAfter);
      line_.put(crc_ ? 'C' : NAK);
      ++requests;
      std::fprintf(stderr, "request %d (%s) at %.3f s\n", requests, crc_ ? "C" : "NAK",
                   now() - start);
      const double until = std::min(deadline, now() + o_.interval);
      for (int c; (c = line_.get(until - now())) >= 0;) {
        if (c == SOH || c == STX || c == EOT) {
          std::fprintf(stderr, "started after %d request(s) (%s) at %.3f s\n", requests,
                       crc_ ? "CRC" : "checksum", now() - start);
          return c;
        }
        if (c == CAN && line_.get(byteWait) == CAN) {
          std::fprintf(stderr, "cancelled by the sender before the start\n");
          return -2;
        }
      }
    }
    line_.put("\x18\x18\x18\x18\x18", 5);
    std::fprintf(stderr, "no start within %.0f s\n", o_.timeout);
    return -1;
  }

  int receive(int header) {
    for (int errors = 0;;) {
      if (header == EOT) {
        line_.put(ACK);
        std::fprintf(stderr, "end of file: %ld bytes in %ld blocks\n", bytes_, blocks_);
        return 0;
      }
      if (header == CAN && line_.get(byteWait) == CAN) {
        std::fprintf(stderr, "cancelled by the sender after %ld blocks\n", blocks_);
        return 1;
      }
      const char* fault = header == SOH || header == STX ? block(header == STX ? 1024 : 128)
                          : header < 0                   ? "no block came"
                                                         : "not a block's start";
      if (fault) {
        std::fprintf(stderr, "block %ld: %s\n", blocks_ + 1, fault);
        if (++errors >= errorLimit) {
          line_.put("\x18\x18\x18\x18\x18", 5);
          std::fprintf(stderr, "too many errors\n");
          return 3;
        }
        line_.purge();
        line_.put(NAK);
      } else {
        errors = 0;
      }
      header = line_.get(blockWait);
    }
  }

  // The rest of a block after its first byte: nullptr when it was acknowledged (taken, or a
  // repeat of the one before), else what was wrong with it.
  const char* block(std::size_t size) {
    const std::size_t total = 2 + size + (crc_ ? 2 : 1);
    unsigned char b[2 + 1024 + 2];
    for (std::size_t i = 0; i < total; ++i) {
      const int c = line_.get(byteWait);
      if (c < 0) return "short";
      b[i] = static_cast<unsigned char>(c);
    }
    if (b[0] + b[1] != 255) return "bad complement";
    const unsigned char* data = b + 2;
    if (crc_) {
      if (crc16(data, size) != (b[2 + size] << 8 | b[3 + size])) return "CRC error";
    } else {
      unsigned sum = 0;
      for (std::size_t i = 0; i < size; ++i) sum += data[i];
      if ((sum & 0xFF) != b[2 + size]) return "checksum error";
    }
    const unsigned char expected = static_cast<unsigned char>(blocks_ + 1);
    if (b[0] == static_cast<unsigned char>(expected - 1) && blocks_ > 0) {
      std::fprintf(stderr, "block %ld: a repeat, acknowledged\n", blocks_);
      line_.put(ACK);
      return nullptr;
    }
    if (b[0] != expected) return "out of sequence";
    if (std::fwrite(data, 1, size, out_) != size || std::fflush(out_) != 0) {
      line_.put("\x18\x18\x18\x18\x18", 5);
      std::fprintf(stderr, "cannot write the file\n");
      std::exit(3);
    }
    ++blocks_;
    bytes_ += static_cast<long>(size);
    line_.put(ACK);
    return nullptr;
  }

  const Options& o_;
  Line& line_;
  FILE* out_;
  bool crc_ = true;
  long blocks_ = 0, bytes_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&] { return i + 1 < argc ? argv[++i] : "0"; };
    if (a == "--line") {
      o.line = value();
    } else if (a == "--interval") {
      o.interval = std::atof(value());
    } else if (a == "--timeout") {
      o.timeout = std::atof(value());
    } else if (a == "--nak-after") {
      o.nakAfter = std::atoi(value());
    } else if (a.starts_with("--") || o.output) {
      std::fprintf(stderr, "crc_only_receiver: unexpected %s\n", a.c_str());
      return 64;
    } else {
      o.output = argv[i];
    }
  }
  if (!o.output || o.interval <= 0) {
    std::fprintf(stderr,
                 "usage: crc_only_receiver [--line PATH] [--interval S] [--timeout S] "
                 "[--nak-after N] OUTPUT\n");
    return 64;
  }
  Line line;
  if (!line.open(o.line)) {
    std::fprintf(stderr, "crc_only_receiver: cannot open %s: %s\n", o.line, std::strerror(errno));
    return 64;
  }
  line.nonBlocking();
  FILE* out = std::fopen(o.output, "wb");
  if (!out) {
    std::fprintf(stderr, "crc_only_receiver: cannot write %s\n", o.output);
    return 64;
  }
  const int status = Receiver(o, line, out).run();
  std::fclose(out);
  return status;
}

// A serial line between two pty masters (or sockets), for the fault tests and the benchmark:
// bytes read from descriptor 3 go out on 4 and back, each way at a line rate of its own
// (a byte takes 1/rate seconds, as on a UART), and, when asked, with faults chosen by a
// seeded random generator: a flipped bit, a lost byte, an added byte, a doubled byte, a
// stall of the line. A way takes at most one fault until the other way has carried
// something: a block and its answer are one turn, and no block takes two faults (an
// arithmetic checksum cannot be expected to see a pair of faults that cancel out).
//
//   line_proxy [--rate BYTES_PER_S] [--seed N] [--fault-rate P] [--drop-final-ack]
//              [--double-block N] [--stall WAY:OFFSET:SECONDS] [--cut WAY:OFFSET]
//              [--log FILE] [--limit SECONDS]
//
// --fault-rate P: the chance for each piece read to take a fault (0: none, the default).
// --drop-final-ack: the first ACK from the far side (4) that answers a lone EOT is lost.
// --double-block N: the Nth piece read, either way, that starts as a block does (SOH or
//   STX) goes twice, as from a sender that took noise for a NAK.
// --stall WAY:OFFSET:SECONDS: the line of WAY ("near", 3 to 4, or "far", 4 to 3) stops
//   for SECONDS before it carries its byte at OFFSET (counted from 0); what comes in the
//   while waits, as behind a stopped line. Repeatable.
// --cut WAY:OFFSET: the line is cut when WAY has carried OFFSET bytes: from then on
//   nothing goes either way, and what was read is dropped (no hangup: a cut cable is quiet).
// The proxy runs until it is terminated or --limit seconds have passed (default 600).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr char SOH = 1, STX = 2, EOT = 4, ACK = 6;
constexpr std::size_t pendingLimit = 65536;

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Options {
  double rate = 0;  // bytes per second, 0: as fast as the ptys go
  unsigned long seed = 1;
  double faultRate = 0;
  bool dropFinalAck = false;
  int doubleBlock = 0;  // 0: none
  double limit = 600;
  FILE* log = nullptr;
  struct Stall {
    bool near;
    long offset;
    double seconds;
  };
  std::vector<Stall> stalls;
  bool cut = false, cutNear = false;
  long cutOffset = 0;
};

// "near:123" or "far:123:20": the way, then the numbers after it; false when malformed.
bool parseWay(const std::string& text, bool& near, long& offset, double* seconds) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  const std::string way = text.substr(0, colon);
  if (way != "near" && way != "far") return false;
  near = way == "near";
  char* end = nullptr;
  offset = std::strtol(text.c_str() + colon + 1, &end, 10);
  if (seconds == nullptr) return *end == 0 && offset >= 0;
  if (*end != ':') return false;
  *seconds = std::strtod(end + 1, &end);
  return *end == 0 && offset >= 0 && *seconds >= 0;
}

struct Pending {
  double due;
  char byte;
};

// One way of the line.
struct Direction {
  const char* name;
  int from, to;
  std::deque<Pending> pending;
  double lineFree = 0;   // when the line can start the next byte
  bool faulted = false;  // a fault in this turn
  long offset = 0;       // bytes read so far
  bool dropAck = false;  // the next ACK this way is lost
  bool open = true;
};

class Proxy {
 public:
  explicit Proxy(const Options& o) : o_(o), random_(o.seed) {}

  int run() {
    Direction near{"near->far", 3, 4, {}, 0, false, 0, false, true};
    Direction far{"far->near", 4, 3, {}, 0, false, 0, false, true};
    const double end = now() + o_.limit;
    while (now() < end) {
      flush(near);
      flush(far);
      pollfd fds[2] = {
          {near.open && near.pending.size() < pendingLimit ? near.from : -1, POLLIN, 0},
          {far.open && far.pending.size() < pendingLimit ? far.from : -1, POLLIN, 0}};
      const timespec wait = untilDue(near, far, end);
      if (::ppoll(fds, 2, &wait, nullptr) < 0 && errno != EINTR) return 1;
      if (fds[0].revents) receive(near, far);
      if (fds[1].revents) receive(far, near);
    }
    return 0;
  }

 private:
  // Until the next byte is due, exactly: a paced line must not lose time to rounding.
  timespec untilDue(const Direction& a, const Direction& b, double end) const {
    double next = end;
    for (const Direction* d : {&a, &b})
      if (!d->pending.empty()) next = std::min(next, d->pending.front().due);
    const double left = std::max(0.0, next - now());
    timespec t{};
    t.tv_sec = static_cast<time_t>(left);
    t.tv_nsec = static_cast<long>((left - static_cast<double>(t.tv_sec)) * 1e9);
    return t;
  }

  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  void schedule(Direction& d, char byte) {
    const double start = std::max(now(), d.lineFree);
    d.lineFree = start + (o_.rate > 0 ? 1.0 / o_.rate : 0);
    d.pending.push_back({d.lineFree, byte});
  }

  void note(const Direction& d, const char* what, char byte) {
    if (o_.log)
      std::fprintf(o_.log, "%s @%ld: %s %02x\n", d.name, d.offset, what,
                   static_cast<unsigned char>(byte));
  }

  bool nearWay(const Direction& d) const { return d.from == 3; }

  // One byte, with the fault it takes, if any.
  void carry(Direction& d, char byte, bool fault) {
    if (o_.cut && nearWay(d) == o_.cutNear && d.offset >= o_.cutOffset) {
      if (!cut_) note(d, "line cut before", byte);
      cut_ = true;
    }
    if (cut_) return;
    for (const Options::Stall& s : o_.stalls)
      if (s.near == nearWay(d) && s.offset == d.offset) {
        note(d, "line stopped before", byte);
        d.lineFree = std::max(now(), d.lineFree) + s.seconds;
      }
    ++d.offset;
    if (d.dropAck && byte == ACK) {
      d.dropAck = false;
      note(d, "final ACK lost", byte);
      return;
    }
    if (!fault) {
      schedule(d, byte);
      return;
    }
    switch (pick(5)) {
      case 0: {
        char flipped = static_cast<char>(byte ^ (1 << pick(8)));
        note(d, "bit flipped", byte);
        schedule(d, flipped);
        break;
      }
      case 1:
        note(d, "byte lost", byte);
        break;
      case 2: {
        char extra = static_cast<char>(pick(256));
        note(d, "byte added before", byte);
        schedule(d, extra);
        schedule(d, byte);
        break;
      }
      case 3:
        note(d, "byte doubled", byte);
        schedule(d, byte);
        schedule(d, byte);
        break;
      default: {
        const double stall = 0.1 + 1.4 * std::uniform_real_distribution<double>(0, 1)(random_);
        note(d, "line stalled before", byte);
        d.lineFree = std::max(now(), d.lineFree) + stall;
        schedule(d, byte);
        break;
      }
    }
  }

  void receive(Direction& d, Direction& back) {
    char buffer[4096];
    ssize_t n = ::read(d.from, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
      d.open = false;  // the far side of that pty is gone
      return;
    }
    back.faulted = false;  // the other way's turn is over
    // A lone EOT is an end marker; its answer may be the one that gets lost.
    if (o_.dropFinalAck && d.from == 3 && n == 1 && buffer[0] == EOT) back.dropAck = true;
    ssize_t faultAt = -1;
    if (o_.faultRate > 0 && !d.faulted && chance(o_.faultRate)) {
      faultAt = pick(static_cast<int>(n));
      d.faulted = true;
    }
    for (ssize_t i = 0; i < n; ++i) carry(d, buffer[i], i == faultAt);
    if (o_.doubleBlock > 0 && (buffer[0] == SOH || buffer[0] == STX) &&
        ++blocksSeen_ == o_.doubleBlock) {
      note(d, "piece doubled, starting", buffer[0]);
      for (ssize_t i = 0; i < n; ++i) schedule(d, buffer[i]);
    }
    if (o_.log) std::fflush(o_.log);
  }

  void flush(Direction& d) {
    std::string out;
    const double t = now();
    while (!d.pending.empty() && d.pending.front().due <= t) {
      out += d.pending.front().byte;
      d.pending.pop_front();
    }
    std::size_t done = 0;
    while (done < out.size()) {
      ssize_t n = ::write(d.to, out.data() + done, out.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd room{d.to, POLLOUT, 0};
        ::poll(&room, 1, 100);
      } else if (n < 0 && errno != EINTR) {
        return;  // that side is gone; what it would have got is lost
      }
    }
  }

  Options o_;
  std::mt19937_64 random_;
  int blocksSeen_ = 0;
  bool cut_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // A side that is a socket may close first: its write then fails, no signal ends the line.
  ::signal(SIGPIPE, SIG_IGN);
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&] { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--rate") {
      o.rate = std::atof(value());
    } else if (a == "--seed") {
      o.seed = std::strtoul(value(), nullptr, 10);
    } else if (a == "--fault-rate") {
      o.faultRate = std::atof(value());
    } else if (a == "--drop-final-ack") {
      o.dropFinalAck = true;
    } else if (a == "--double-block") {
      o.doubleBlock = std::atoi(value());
    } else if (a == "--stall") {
      Options::Stall stall{};
      if (!parseWay(value(), stall.near, stall.offset, &stall.seconds)) {
        std::fprintf(stderr, "line_proxy: --stall takes WAY:OFFSET:SECONDS\n");
        return 2;
      }
      o.stalls.push_back(stall);
    } else if (a == "--cut") {
      o.cut = true;
      if (!parseWay(value(), o.cutNear, o.cutOffset, nullptr)) {
        std::fprintf(stderr, "line_proxy: --cut takes WAY:OFFSET\n");
        return 2;
      }
    } else if (a == "--limit") {
      o.limit = std::atof(value());
    } else if (a == "--log") {
      o.log = std::fopen(value(), "w");
    } else {
      std::fprintf(stderr, "line_proxy: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  for (int fd : {3, 4})
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
      std::fprintf(stderr, "line_proxy: descriptors 3 and 4 must be the two lines\n");
      return 2;
    }
  return Proxy(o).run();
}

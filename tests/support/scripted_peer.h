// A remote for the engines on the virtual clock: it answers each write of the engine with
// the next scripted reply after a short latency ("" lets that write go unanswered), and
// can send on its own at given ticks. Time runs on when nothing is left to happen, so the
// engines' own timeouts play out.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "support/fake_serial.h"
#include "support/fakes.h"
#include "support/xmodem_driver.h"
#include "protocols/xmodem.h"

namespace telvaro::test {

inline constexpr double secondTicks = ticksPerSecond;

// The 128 bytes of block `seed`, different for each, and the block that carries them.
inline std::string blockData(int seed) {
  std::string d;
  for (int i = 0; i < 128; ++i) d += static_cast<char>((seed * 59 + i * 7 + 3) & 0xFF);
  return d;
}
inline std::string numberedBlock(int n) {
  return buildBlock(static_cast<std::uint8_t>(n), blockData(n));
}

class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::vector<std::string> answers = {})
      : replies(answers.begin(), answers.end()) {
    clock.idleEndsScenario = false;
    line.open(LineFormat{}, queue);
    line.onWrite = [this](std::string_view) {
      if (replies.empty()) return;
      std::string reply = std::move(replies.front());
      replies.pop_front();
      if (!reply.empty()) at(clock.ticks() + latency, reply);
    };
  }

  void at(double tick, std::string bytes) {
    clock.at(tick, [this, bytes] { line.deliver(bytes); });
  }

  // Every write of the engine, in order.
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    for (const auto& w : line.writes()) out.push_back(w.bytes);
    return out;
  }
  // The tick of each write.
  std::vector<double> writeTicks() const {
    std::vector<double> out;
    for (const auto& w : line.writes()) out.push_back(w.tick);
    return out;
  }

  FakeClock clock;
  FakeSerialDevice line{clock};
  ReceiveQueue queue;
  XmodemDriver driver{clock, line, queue};
  std::deque<std::string> replies;
  double latency = 0.5;  // ticks
};

// A driver whose second chunk read fails as a line error does (the chunk is lost with it).
struct LineErrorOnSecondRead : XmodemDriver {
  explicit LineErrorOnSecondRead(ScriptedPeer& peer)
      : XmodemDriver(peer.clock, peer.line, peer.queue) {}
  int reads = 0;
  std::string readChunk() override {
    std::string chunk = XmodemDriver::readChunk();
    if (++reads == 2) fail(code::deviceIoError, "line error");
    return chunk;
  }
};

}  // namespace telvaro::test

// Fakes of the platform devices for scenario tests, on one virtual clock. Time moves only
// when the program waits (pause, idle); scheduled events (keys, bytes from the remote)
// happen when their tick is reached. When the program waits and nothing is left to
// happen, the scenario is over: `ScenarioDone` unwinds the program.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/platform.h"

namespace telvaro::test {

struct ScenarioDone {};
class FakeKeyboard;

class FakeClock : public Clock {
 public:
  double ticks() override { return now_; }
  void pause(double ticks) override { advanceTo(now_ + ticks); }
  // Virtual time has no descriptors: a device on it gives no output watch.
  void idle(ReceiveQueue* line, int maxMillis, OutputWatch output = {}) override;
  std::tm localTime() override;

  // Runs `event` once the clock reaches `tick` (at once if it has).
  void at(double tick, std::function<void()> event);
  void advanceTo(double tick);
  bool pendingEvents() const { return !events_.empty(); }
  // A scenario that runs longer than this in virtual time is stopped.
  double limit = 200000;
  // false: a wait with nothing left to happen lets time run to its end instead of ending
  // the scenario (for code whose own timeouts are under test).
  bool idleEndsScenario = true;
  // What localTime reports at tick 0 (seconds since the epoch, local time).
  std::time_t startTime = 1703250000;
  // With a keyboard here, a key left waiting in it ends a wait at once with no time gone,
  // as a readable keyboard does the real wait: `keyWakes` counts those. A wait that keeps
  // a key waiting spins; past `keyWakeLimit` time goes on regardless, so a test ends.
  const FakeKeyboard* wakingKeyboard = nullptr;
  long keyWakes = 0;
  long keyWakeLimit = 100000;

 private:
  double now_ = 0;
  std::multimap<double, std::function<void()>> events_;
};

class FakeKeyboard : public Keyboard {
 public:
  KeyValue poll() override;
  int endingSignal() override { return signal; }
  void push(KeyValue key) { keys_.push_back(std::move(key)); }
  int signal = 0;  // an ending signal the program is to notice
  bool empty() const { return keys_.empty(); }

 private:
  std::deque<KeyValue> keys_;
};

class FakeDisplay : public Display {
 public:
  void present(const Screen& screen) override;
  int presents = 0;
  // The screen as last shown, by its generation, and how many presents showed a change.
  std::uint64_t shownGeneration = ~std::uint64_t{0};
  int frames = 0;
};

class FakeTone : public Tone {
 public:
  void sound(int hertz, double ticks) override { tones.push_back({hertz, ticks}); }
  struct Sounded {
    int hertz;
    double ticks;
  };
  std::vector<Sounded> tones;
};

// An in-memory printer: what it got, and a failure to raise on the next open or write.
class FakePrinters : public Printers {
 public:
  void setWidth(std::string_view name, int width) override;
  std::unique_ptr<Printer> open(std::string_view name) override;

  std::string output;               // everything written, in order
  std::vector<std::string> opened;  // names opened
  int closes = 0;
  int failOpenWith = 0;  // a failure code, 0: none
  int failWriteWith = 0;
  int failWidthWith = 0;
  std::map<std::string, int> widths;
};

}  // namespace telvaro::test

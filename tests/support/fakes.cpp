/*
 * Runs scenarios in virtual time by draining a map of events ordered by tick. A program's wait
 * reaches idle, which picks a target tick, and advanceTo runs what falls due on the way there. The
 * display and printer fakes record calls in public fields for a test to read. A nonzero failure
 * code is checked before the printer call records anything.
 */
#include "support/fakes.h"

#include <algorithm>

#include "platform/screen/screen.h"

namespace telvaro::test {

void FakeClock::at(double tick, std::function<void()> event) {
  if (tick <= now_) {
    event();
    return;
  }
  events_.emplace(tick, std::move(event));
}

void FakeClock::advanceTo(double tick) {
  while (!events_.empty() && events_.begin()->first <= tick) {
    // The node leaves the map before its event runs, so the event may schedule more; those due by
    // `tick` still run in this loop.
    auto node = events_.extract(events_.begin());
    now_ = std::max(now_, node.key());
    node.mapped()();
  }
  // An event that itself advanced the clock may have passed `tick`, and time must not step back.
  now_ = std::max(now_, tick);
  if (now_ > limit) throw ScenarioDone{};
}

void FakeClock::idle(ReceiveQueue* line, int maxMillis, OutputWatch /*output*/) {
  if (wakingKeyboard && !wakingKeyboard->empty() && ++keyWakes <= keyWakeLimit) return;
  const double end = now_ + maxMillis / 1000.0 * ticksPerSecond;
  if (!events_.empty()) {
    const double next = events_.begin()->first;
    // With the next event at 50 and the end at 40, time stops at 40 and the event stays queued. A
    // negative wait has no end, so it goes straight to the event.
    advanceTo(maxMillis < 0 ? next : std::min(next, end));
  } else if (idleEndsScenario || maxMillis < 0) {
    throw ScenarioDone{};
  } else {
    advanceTo(end);
  }
  // The wait reads a line that is read by it (a tty), as the real one does.
  if (line) line->fill();
}

std::tm FakeClock::localTime() {
  std::time_t t = startTime + static_cast<std::time_t>(now_ / ticksPerSecond);
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

KeyValue FakeKeyboard::poll() {
  if (keys_.empty()) return {};
  KeyValue key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void FakeDisplay::present(const Screen& screen) {
  ++presents;
  if (screen.generation() != shownGeneration) ++frames;
  shownGeneration = screen.generation();
}

namespace {

class FakePrinter : public Printer {
 public:
  explicit FakePrinter(FakePrinters& owner) : owner_(owner) {}
  void write(std::string_view bytes) override {
    if (owner_.failWriteWith) fail(owner_.failWriteWith, "printer write");
    owner_.output.append(bytes);
  }
  void close() override { ++owner_.closes; }

 private:
  FakePrinters& owner_;
};

}  // namespace

void FakePrinters::setWidth(std::string_view name, int width) {
  if (failWidthWith) fail(failWidthWith, "printer width");
  widths[std::string(name)] = width;
}

std::unique_ptr<Printer> FakePrinters::open(std::string_view name) {
  if (failOpenWith) fail(failOpenWith, "printer open");
  opened.emplace_back(name);
  return std::make_unique<FakePrinter>(*this);
}

}  // namespace telvaro::test

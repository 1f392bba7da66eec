// The Linux clock against real time: pauses last what they say even when signals
// interrupt them, and the idle wait returns as soon as a key or line byte may be waiting.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

#include "platform/linux_clock.h"
#include "platform/receive_queue.h"

namespace telvaro {
namespace {

using Steady = std::chrono::steady_clock;

double millisSince(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

TEST(LinuxClock, TicksAndPauseFollowRealTime) {
  LinuxClock clock;
  double before = clock.ticks();
  auto start = Steady::now();
  clock.pause(2);  // 110 ms
  double elapsed = millisSince(start);
  EXPECT_GE(elapsed, 2 / ticksPerSecond * 1000);
  EXPECT_LT(elapsed, 2 / ticksPerSecond * 1000 + 60);
  EXPECT_NEAR(clock.ticks() - before, 2.0, 0.8);
}

extern "C" void ignoreAlarm(int) {}

TEST(LinuxClock, PauseSurvivesSignals) {
  struct sigaction action {
  }, previous{};
  action.sa_handler = ignoreAlarm;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  itimerval every10ms{{0, 10000}, {0, 10000}};
  setitimer(ITIMER_REAL, &every10ms, nullptr);
  LinuxClock clock;
  auto start = Steady::now();
  clock.pause(1.82);  // 100 ms, interrupted about ten times
  double elapsed = millisSince(start);
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_GE(elapsed, 100);
  EXPECT_LT(elapsed, 160);
}

// The one wait ends on a key, on bytes pushed into the line's queue (its wake-up fd is
// left to the queue), or on the signal descriptor, which it drains; with nothing due and
// nothing ready it sleeps for as long as it is told.
TEST(LinuxClock, IdleWakesOnAKeyTheLineOrTheSignalDescriptor) {
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  int signal = eventfd(0, EFD_NONBLOCK);
  LinuxClock clock(keys[0], signal);
  ReceiveQueue queue;

  auto start = Steady::now();
  clock.idle(&queue, 40);  // nothing ready: the whole time
  EXPECT_GE(millisSince(start), 38);

  queue.push("x");
  start = Steady::now();
  clock.idle(&queue, 2000);
  EXPECT_LT(millisSince(start), 200);
  pollfd wake{queue.wakeFd(), POLLIN, 0};
  EXPECT_EQ(poll(&wake, 1, 0), 1) << "the wake-up is the queue's to drain";
  queue.drainWake();
  EXPECT_EQ(poll(&wake, 1, 0), 0);

  std::uint64_t one = 1;
  ASSERT_EQ(write(signal, &one, sizeof one), 8);
  start = Steady::now();
  clock.idle(nullptr, -1);
  EXPECT_LT(millisSince(start), 200);
  pollfd signalled{signal, POLLIN, 0};
  EXPECT_EQ(poll(&signalled, 1, 0), 0) << "the signal descriptor was drained";

  ASSERT_EQ(write(keys[1], "k", 1), 1);  // a key
  start = Steady::now();
  clock.idle(nullptr, -1);
  EXPECT_LT(millisSince(start), 200);

  close(signal);
  close(keys[0]);
  close(keys[1]);
}

TEST(LinuxClock, LocalTimeIsNow) {
  LinuxClock clock;
  std::tm now = clock.localTime();
  EXPECT_NEAR(static_cast<double>(std::mktime(&now)), static_cast<double>(std::time(nullptr)), 2);
}

}  // namespace
}  // namespace telvaro

// The timed reads of the transfers on the virtual clock: each waits exactly as long as
// the virtual wait, and ends as soon as the line has something.
#include <gtest/gtest.h>

#include "program/program.h"
#include "platform/failure.h"
#include "serial/serial.h"
#include "support/failure_of.h"
#include "support/scenario.h"

namespace telvaro::test {
namespace {

// Runs readChunk, purgeLine, waitForQuiet and the seconds timer against a scenario whose clock
// moves only virtually, so both the result and the tick of return can be checked. Bytes are either
// delivered at once or scheduled for a later tick, and the line has to be open before the reads.
// Tests that loop over cases build a new scenario for each one, so no queue content or clock time
// carries over.
class TimedReads : public ::testing::Test {
 protected:
  void SetUp() override {
    s.useBuiltInDefaults();
    openSerialLine(p);
  }
  // Must stay declared before p, which binds to a member of it.
  Scenario s;
  Program& p = s.program;
};

// The full wait is 14.6 ticks, which makes each of the 73 pauses 0.2 ticks. A byte at 14.5 is
// therefore still returned, while one at 15 finds the call already finished.
TEST_F(TimedReads, ReadChunkEndsAtTheFirstByteOrAfterSeventyThreePauses) {
  struct Case {
    const char* what;
    double arrives;  // ticks after the call, negative: nothing comes
    std::string bytes;
    std::string chunk;
    double returnsAfter;
  };
  const Case cases[] = {
      {"waiting already", 0, "abc", "abc", 0},
      {"arrives midway", 3.3, "xy", "xy", 3.3},
      {"just inside the wait", 14.5, "z", "z", 14.5},
      {"too late", 15, "late", "", 14.6},
      {"nothing comes", -1, "", "", 14.6},
      {"more than a read takes", 1, std::string(300, 'q'), std::string(255, 'q'), 1},
  };
  for (const Case& c : cases) {
    Scenario fresh;
    fresh.useBuiltInDefaults();
    Program& q = fresh.program;
    openSerialLine(q);
    const double start = 10;
    fresh.clock.advanceTo(start);
    if (c.arrives >= 0) fresh.remote(start + c.arrives, c.bytes);
    fresh.until(start + 100);
    EXPECT_EQ(readChunk(q), c.chunk) << c.what;
    // The tolerance is far smaller than a pause: an arrival at 3.3 must end the wait then, not at
    // the next pause boundary, 3.4.
    EXPECT_NEAR(fresh.clock.ticks() - start, c.returnsAfter, 0.02) << c.what;
  }
}

TEST_F(TimedReads, ReadChunkReportsWhatTheLineReports) {
  s.line.deliver("ok");
  s.line.flagLineError();
  EXPECT_EQ(failureOf([&] { readChunk(p); }), code::deviceIoError);
  EXPECT_EQ(readChunk(p), "ok");
}

TEST_F(TimedReads, PurgeDiscardsWhatIsWaitingWithoutWaiting) {
  // The queue holds 8192 bytes, so 808 are lost and an overflow is left to be reported.
  s.line.deliver(std::string(9000, 'x'));  // past the queue: an overflow too
  s.remote(5, "later");
  purgeLine(p);
  EXPECT_TRUE(receiveEmpty(p));
  EXPECT_EQ(s.clock.ticks(), 0);
  s.until(10);
  EXPECT_EQ(readChunk(p), "later") << "no overflow reported for what was discarded";
}

// Only a change during the pause counts, not what was already waiting. A byte arriving at a full
// queue does not fit, so the queue stays as it was and the line passes for quiet.
TEST_F(TimedReads, QuietWhenTheQueueDidNotChangeInFiveTicks) {
  struct Case {
    const char* what;
    std::string before;
    double arrives;  // ticks after the call, negative: nothing
    bool quiet;
  } cases[] = {
      {"silent line", "", -1, true},
      {"bytes waiting but none coming", "abc", -1, true},
      {"a byte within the pause", "", 4.9, false},
      {"a byte after it", "", 5.1, true},
      {"a full queue", std::string(8192, 'f'), 2, true},
  };
  for (const Case& c : cases) {
    Scenario fresh;
    fresh.useBuiltInDefaults();
    openSerialLine(fresh.program);
    fresh.line.deliver(c.before);
    if (c.arrives >= 0) fresh.remote(c.arrives, "x");
    EXPECT_EQ(waitForQuiet(fresh.program), c.quiet) << c.what;
    // The pause runs its full length even when a byte at 4.9 has already settled the answer.
    EXPECT_DOUBLE_EQ(fresh.clock.ticks(), 5) << c.what;
  }
}

// Whole seconds of the time of day: ten of them pass whatever the hour or the day.
TEST_F(TimedReads, TenSecondTimerAcrossTheHourAndMidnight) {
  struct Case {
    const char* what;
    int hour, minute, second;
  } cases[] = {
      {"within an hour", 14, 20, 0},
      {"59:55 past an hour", 14, 59, 55},
      {"before midnight", 23, 59, 55},
  };
  for (const Case& c : cases) {
    Scenario fresh;
    std::tm start{};
    // Years count from 1900 and months from 0, so this is 31 December 2023 and the midnight case
    // also crosses into a new year.
    start.tm_year = 123;
    start.tm_mon = 11;
    start.tm_mday = 31;
    start.tm_hour = c.hour;
    start.tm_min = c.minute;
    start.tm_sec = c.second;
    // Lets mktime work out whether daylight saving applies.
    start.tm_isdst = -1;
    fresh.clock.startTime = std::mktime(&start);
    Program& q = fresh.program;
    const SecondsTimer timer = startTimer(q);
    fresh.clock.advanceTo(9.9 * ticksPerSecond);
    EXPECT_EQ(secondsElapsed(q, timer), 9) << c.what;
    EXPECT_FALSE(timerExpired(q, timer)) << c.what;
    // Slightly past ten seconds, so rounding in the tick conversion cannot leave the clock at
    // nine.
    fresh.clock.advanceTo(10 * ticksPerSecond + 0.01);
    EXPECT_TRUE(timerExpired(q, timer)) << c.what;
    EXPECT_EQ(secondsElapsed(q, timer), 10) << c.what;
  }
}

}  // namespace
}  // namespace telvaro::test

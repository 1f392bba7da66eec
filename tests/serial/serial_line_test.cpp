// The serial channel on a fake device and a virtual clock: opening, the handshake waits,
// the receive queue, XON/XOFF, the modem set-up, the break and the transmitter wait.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/channels.h"
#include "program/program.h"
#include "errors/errors.h"
#include "platform/disk.h"
#include "platform/failure.h"
#include "serial/serial.h"
#include "support/failure_of.h"
#include "support/fake_serial.h"
#include "support/fakes.h"
#include "support/scenario.h"
#include "transfer/transfer.h"

namespace telvaro {
namespace {

using test::failureOf;

constexpr char xon = 17;
constexpr char xoff = 19;

class SerialLineTest : public ::testing::Test {
 protected:
  void open(std::string openString) {
    p.settings.openString = std::move(openString);
    openSerialLine(p);
  }

  test::Scenario s;
  test::FakeClock& clock = s.clock;
  FakeSerialDevice& line = s.line;
  FakeSerialPorts& ports = s.ports;
  Program& p = s.program;
};

TEST_F(SerialLineTest, OpenSetsTheFormatAndEmptiesTheQueue) {
  p.line.queue.push("left over");
  open("COM2:1200,O,7,2,RS,PE");
  EXPECT_TRUE(p.line.isOpen());
  EXPECT_EQ(ports.requested(), std::vector<std::string>{"COM2:"});
  EXPECT_EQ(line.opens(), 1);
  const LineFormat& f = line.lastFormat();
  EXPECT_EQ(f.baud, 1200);
  EXPECT_EQ(f.parity, 'O');
  EXPECT_EQ(f.dataBits, 7);
  EXPECT_EQ(f.stopBits, 2);
  EXPECT_FALSE(f.raiseRts);
  EXPECT_TRUE(f.checkParity);
  EXPECT_TRUE(receiveEmpty(p));

  // Opening again closes first, so the modem lines drop between the two.
  open("COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(line.closes(), 1);
  EXPECT_EQ(line.opens(), 2);
  closeSerialLine(p);
  closeSerialLine(p);
  EXPECT_EQ(line.closes(), 2);
  EXPECT_FALSE(p.line.isOpen());
}

TEST_F(SerialLineTest, FailedOpensLeaveTheLineClosed) {
  open("COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(failureOf([&] { open("COM1:1000,N,8,1"); }), code::badFileName);
  EXPECT_FALSE(p.line.isOpen());
  EXPECT_EQ(line.closes(), 1);

  ports.setAvailable(false);
  EXPECT_EQ(failureOf([&] { open("COM1:300,E,7,1"); }), code::deviceUnavailable);
  ports.setAvailable(true);
  line.failOpenWith(code::badFileName);
  EXPECT_EQ(failureOf([&] { open("COM1:300,E,7,1"); }), code::badFileName);
  EXPECT_FALSE(p.line.isOpen());

  // Sending on the closed line is a device that does not answer, not a crash.
  EXPECT_EQ(failureOf([&] { send(p, "AT\r"); }), code::deviceTimeout);
}

TEST_F(SerialLineTest, TheDeviceGetsTheFormatOfTheOpenString) {
  struct Case {
    const char* openString;
    LineFormat format;
  };
  const Case cases[] = {
      {"COM1:300,E,7,1", {300, 'E', 7, 1}},     {"COM1:9600,N,8,1", {9600, 'N', 8, 1}},
      {"COM1:110,o,5,2", {110, 'O', 5, 2}},     {"COM1:300,M,6,1", {300, 'M', 6, 1}},
      {"COM1:19200,S,7,2", {19200, 'S', 7, 2}}, {"COM1:75,O,4,1", {75, 'O', 4, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.openString);
    open(c.openString);
    EXPECT_EQ(line.lastFormat(), c.format);
  }
}

// Each case: the open string, the signals the modem shows, and when the send goes out
// (a tick) or fails with 24 (a tick, negative for "fails").
TEST_F(SerialLineTest, SendWaitsForTheHandshakeLinesOnTheClock) {
  struct Case {
    const char* openString;
    ModemSignals signals;
    double raiseAllAt;  // 0: never
    double writtenAt;   // negative: failure 24 at minus this tick
  };
  const ModemSignals none{false, false, false};
  const ModemSignals noCts{false, true, true};
  const ModemSignals noCd{true, true, false};
  const Case cases[] = {
      {"COM1:300,E,7,1", noCts, 0, -18.2},      // the 1000 ms default
      {"COM1:300,E,7,1,CS,DS", none, 0, 0},     // both waits off
      {"COM1:300,E,7,1,CS,DS,CD", none, 0, 0},  // CD without a number: not checked
      {"COM1:300,E,7,1", noCd, 0, 0},           // CD not checked by default
      {"COM1:300,E,7,1,DS,CS2000", noCts, 0, -36.4},
      {"COM1:300,E,7,1,CS,DS,CD500", noCd, 0, -9.1},
      {"COM1:300,E,7,1,DS500", none, 0, -9.1},  // the shorter wait decides
      {"COM1:300,E,7,1,RS", noCts, 0, 0},       // RS: CTS is not looked at
      {"COM1:300,E,7,1,DS", noCts, 5, 5},       // CTS comes up in time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.openString);
    open(c.openString);
    line.clearWrites();
    line.setSignals(c.signals);
    double start = clock.ticks();
    if (c.raiseAllAt > 0)
      clock.at(start + c.raiseAllAt, [&] { line.setSignals({true, true, true}); });
    int failure = failureOf([&] { send(p, "AT\r"); });
    if (c.writtenAt < 0) {
      EXPECT_EQ(failure, code::deviceTimeout);
      EXPECT_NEAR(clock.ticks() - start, -c.writtenAt, 0.01);
      EXPECT_TRUE(line.writes().empty());
    } else {
      EXPECT_EQ(failure, 0);
      ASSERT_EQ(line.writes().size(), 1u);
      EXPECT_NEAR(line.writes()[0].tick - start, c.writtenAt, 0.26);
      EXPECT_EQ(line.writes()[0].bytes, "AT\r");
    }
  }
}

TEST_F(SerialLineTest, LineFeedOptionFollowsEveryCarriageReturn) {
  open("COM1:300,E,7,1,CS,DS,LF");
  send(p, "A\rB\r\r");
  EXPECT_EQ(line.written(), "A\r\nB\r\n\r\n");
}

TEST_F(SerialLineTest, ModemSetupAndReconfigure) {
  open("COM1:300,E,7,1,CS,DS");
  p.settings.current = {"300", "E", "7", "1"};
  sendModemSetup(p);
  EXPECT_EQ(line.written(), "F 3\r");

  // New parameters: the set-up goes out once at the old format and once at the new.
  line.clearWrites();
  p.settings.modemCommand = "AT";
  p.settings.current = {"1200", "N", "8", "1"};
  p.settings.openString = "COM1:1200,N,8,1,CS,DS";
  std::vector<int> baudAtWrite;
  line.onWrite = [&](std::string_view) { baudAtWrite.push_back(line.lastFormat().baud); };
  reconfigureLine(p);
  EXPECT_EQ(line.written(), "ATF 4\r\rATF 4\r");
  EXPECT_EQ(baudAtWrite, (std::vector<int>{300, 1200}));
  EXPECT_EQ(line.closes(), 1);

  // With no line open (a failed open before) only the new set-up goes out.
  closeSerialLine(p);
  line.clearWrites();
  reconfigureLine(p);
  EXPECT_EQ(line.written(), "ATF 4\r");
}

TEST_F(SerialLineTest, XoffOncePerStopAndXonOnlyWhenDrained) {
  open("COM1:300,E,7,1,CS,DS");
  sendXoff(p);
  sendXoff(p);
  EXPECT_EQ(line.written(), std::string(1, xoff));
  EXPECT_TRUE(p.term.xoffSent);

  line.deliver("still coming");
  sendXonIfIdle(p);
  EXPECT_EQ(line.written(), std::string(1, xoff));

  receiveRead(p, receiveCount(p));
  sendXonIfIdle(p);
  sendXonIfIdle(p);
  EXPECT_EQ(line.written(), (std::string{xoff, xon}));
  EXPECT_FALSE(p.term.xoffSent);
}

// While a write-out is pending, the capture decides when XON goes out: not while bytes
// still arrive, and only after the held text is on disk.
TEST_F(SerialLineTest, HoldingCaptureKeepsTheRemoteStopped) {
  open("COM1:300,E,7,1,CS,DS");
  resetCapture(p);
  openCaptureChannel(p, "CAP.TXT", FileMode::Append);
  p.capture.slot[1] = "held";
  sendXoff(p);
  p.capture.flushPending = true;
  clock.at(clock.ticks() + 2, [&] { line.deliver("late"); });
  sendXonIfIdle(p);  // bytes came during the quiet wait
  EXPECT_EQ(line.written(), std::string(1, xoff));
  EXPECT_EQ(s.dir.read("CAP.TXT"), "");

  receiveRead(p, receiveCount(p));
  line.onWrite = [&](std::string_view bytes) {
    if (bytes == std::string(1, xon)) {
      EXPECT_EQ(s.dir.read("CAP.TXT"), "held");
    }
  };
  sendXonIfIdle(p);
  EXPECT_EQ(line.written(), (std::string{xoff, xon}));
  EXPECT_FALSE(p.capture.flushPending);
  // With nothing pending it goes out as usual.
  sendXoff(p);
  sendXonIfIdle(p);
  EXPECT_EQ(line.written(), (std::string{xoff, xon, xoff, xon}));
}

TEST_F(SerialLineTest, CountIsCappedAt255AndFourReadsTakeAThousand) {
  open("COM1:300,E,7,1,CS,DS");
  std::string sent;
  for (int i = 0; i < 1000; ++i) sent += static_cast<char>('A' + i % 26);
  line.deliver(sent);
  EXPECT_EQ(receiveCount(p), 255);
  EXPECT_EQ(receiveFree(p), 8192 - 1000);
  std::string got;
  for (int i = 0; i < 4; ++i) got += receiveRead(p, receiveCount(p));
  EXPECT_EQ(got, sent);
  EXPECT_TRUE(receiveEmpty(p));
  EXPECT_EQ(receiveCount(p), 0);
  EXPECT_EQ(receiveFree(p), 8192);
}

TEST_F(SerialLineTest, OverflowAndLineErrorsAreReportedOnceAndKeepTheData) {
  open("COM1:300,E,7,1,CS,DS");
  std::string flood(8192, 'x');
  flood[0] = 'a';
  flood[8191] = 'z';
  line.deliver(flood);
  line.deliver("lost");
  EXPECT_EQ(failureOf([&] { receiveRead(p, receiveCount(p)); }), code::bufferOverflow);
  EXPECT_EQ(receiveFree(p), 0);
  std::string got;
  while (!receiveEmpty(p)) got += receiveRead(p, receiveCount(p));
  EXPECT_EQ(got, flood);

  line.deliver("ok");
  line.flagLineError();
  EXPECT_EQ(failureOf([&] { receiveRead(p, 2); }), code::deviceIoError);
  EXPECT_EQ(receiveRead(p, 2), "ok");
}

// The counts of the line-health box: what the queue took, its highest fill, the arrivals
// that did not fit and what they lost, the XOFFs; each since the line was opened.
TEST_F(SerialLineTest, TheQueueAndTheChannelCountSinceTheLineOpened) {
  open("COM1:300,E,7,1,CS,DS");
  line.deliver(std::string(8000, 'x'));
  sendXoff(p);
  line.deliver(std::string(300, 'y'));
  EXPECT_EQ(failureOf([&] { receiveRead(p, 255); }), code::bufferOverflow);
  receiveRead(p, 255);
  line.deliver("zz");
  QueueTally t = p.line.queue.tally();
  EXPECT_EQ(t.received, 8192u + 2u);
  EXPECT_EQ(t.highestFill, 8192u);
  EXPECT_EQ(t.overflows, 1u);
  EXPECT_EQ(t.bytesLost, 8300u - 8192u);
  EXPECT_EQ(p.line.xoffsSent, 1);
  while (!receiveEmpty(p)) receiveRead(p, 255);
  sendXonIfIdle(p);
  sendXoff(p);
  EXPECT_EQ(p.line.xoffsSent, 2);

  clock.advanceTo(18.2 * 65);  // the reopen is a minute and five seconds later
  open("COM1:1200,N,8,1");
  t = p.line.queue.tally();
  EXPECT_EQ(t.received, 0u);
  EXPECT_EQ(t.highestFill, 0u);
  EXPECT_EQ(t.overflows, 0u);
  EXPECT_EQ(p.line.xoffsSent, 0);
  EXPECT_EQ(p.line.openedAt.tm_min, s.clock.localTime().tm_min);
}

TEST_F(SerialLineTest, BreakHoldsForThreeTicksAndLeavesTheFormatAlone) {
  open("COM1:300,S,5,2,CS,DS");
  const LineFormat before = line.lastFormat();
  clock.advanceTo(10);
  bool during = false;
  clock.at(11.5, [&] { during = line.breakOn(); });
  sendBreak(p);
  EXPECT_TRUE(during);
  EXPECT_FALSE(line.breakOn());
  EXPECT_EQ(line.lastFormat(), before);
  EXPECT_EQ(line.opens(), 1);
  EXPECT_EQ(line.closes(), 0);
  ASSERT_EQ(line.breaks().size(), 2u);
  EXPECT_TRUE(line.breaks()[0].on);
  EXPECT_DOUBLE_EQ(line.breaks()[0].tick, 10);
  EXPECT_FALSE(line.breaks()[1].on);
  EXPECT_DOUBLE_EQ(line.breaks()[1].tick, 13);
  EXPECT_TRUE(line.writes().empty());
}

TEST_F(SerialLineTest, TransmitterWaitEndsWhenTheLastByteHasGone) {
  open("COM1:300,E,7,1,CS,DS");
  line.setBusyUntil(20);
  waitTransmitterIdle(p);
  EXPECT_GE(clock.ticks(), 20);
  EXPECT_LT(clock.ticks(), 20.1);

  // A closed line has nothing in its transmitter.
  closeSerialLine(p);
  line.setBusyUntil(1e9);
  waitTransmitterIdle(p);
  EXPECT_LT(clock.ticks(), 20.1);
}

// A set the line refuses leaves the line that last worked open, its parameters in force
// and its set-up sent; the failure goes on to the caller.
TEST_F(SerialLineTest, RefusedSwitchKeepsTheLineThatLastWorked) {
  struct Case {
    const char* what;
    LineParameters line;
    const char* openString;
    int failure;
    std::string sent;  // after the switch began
  };
  const Case cases[] = {
      {"outside the grammar",
       {"12", "N", "8", "1"},
       "COM1:12,N,8,1,CS,DS",
       code::badFileName,
       "F 4\r\r"
       "F 3\r"},
      {"a format the device refuses",
       {"1200", "N", "8", "1"},
       "COM1:1200,N,8,1,CS,DS",
       code::badFileName,
       "F 4\r\r"
       "F 3\r"},
      {"the new set-up times out",
       {"600", "O", "7", "1"},
       "COM1:600,O,7,1",
       code::deviceTimeout,
       "F 2\r\r"
       "F 3\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    line.refuseFormats([](const LineFormat& f) { return f.baud == 1200; });
    line.setSignals({false, true, true});  // no CTS: only a line that waits for it fails
    p.settings.current = {"300", "E", "7", "1"};
    open("COM1:300,E,7,1,CS,DS");
    line.clearWrites();
    EXPECT_EQ(failureOf([&] { switchLine(p, c.line, c.openString); }), c.failure);
    EXPECT_TRUE(p.line.isOpen());
    EXPECT_EQ(line.lastFormat(), (LineFormat{300, 'E', 7, 1}));
    EXPECT_EQ(p.settings.current, (LineParameters{"300", "E", "7", "1"}));
    EXPECT_EQ(p.settings.openString, "COM1:300,E,7,1,CS,DS");
    EXPECT_EQ(line.written(), c.sent);
    send(p, "AT\r");  // and it works
    EXPECT_EQ(line.written(), c.sent + "AT\r");
  }
}

// The defaults editor applies the new defaults before it switches: the line to go back
// to is the one that was open, not what the working settings say by then.
TEST_F(SerialLineTest, RefusedSwitchGoesBackToTheLineThatWasOpen) {
  p.settings.current = {"300", "E", "7", "1"};
  open("COM1:300,E,7,1,CS,DS");
  p.settings.current = {"1200", "N", "8", "1"};
  p.settings.openString = "COM1:1200,N,8,1,CS,DS";
  line.refuseFormats([](const LineFormat& f) { return f.baud == 1200; });
  EXPECT_EQ(failureOf([&] { switchLine(p, p.settings.current, p.settings.openString); }),
            code::badFileName);
  EXPECT_EQ(p.settings.current, (LineParameters{"300", "E", "7", "1"}));
  EXPECT_EQ(p.settings.openString, "COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(line.lastFormat(), (LineFormat{300, 'E', 7, 1}));
}

TEST_F(SerialLineTest, AcceptedSwitchPutsTheNewLineInForce) {
  p.settings.current = {"300", "E", "7", "1"};
  open("COM1:300,E,7,1,CS,DS");
  line.clearWrites();
  switchLine(p, {"2400", "N", "8", "1"}, "COM1:2400,N,8,1,CS,DS");
  EXPECT_EQ(line.lastFormat(), (LineFormat{2400, 'N', 8, 1}));
  EXPECT_EQ(p.settings.openString, "COM1:2400,N,8,1,CS,DS");
  EXPECT_EQ(line.written(), "F 4\r\rF 4\r");
}

// Through the trap: the caller's rule reports the refusal, on the line that still works.
TEST(LineSwitch, RefusedEntryIsReportedWhileTheOldLineWorks) {
  test::Scenario s;
  s.startTerminal();
  s.line.refuseFormats([](const LineFormat& f) { return f.baud == 1200; });
  bool resumedHere = false;
  s.at(5, [&] {
    s.program.dialing.typedEntryNumber = "12";
    resumedHere = !trapped(s.program, Site::DialEntryOpen, Resume::DirectoryRevise, [&] {
      switchLine(s.program, {"1200", "N", "8", "1"}, "COM1:1200,N,8,1,CS,DS");
    });
  });
  s.type(10, "x");
  s.run();
  EXPECT_TRUE(resumedHere);
  EXPECT_EQ(s.left(20), "*** Invalid parameters for entry #12");
  EXPECT_EQ(s.line.lastFormat(), (LineFormat{300, 'E', 7, 1}));
  EXPECT_EQ(s.sentAfterSetup(), "F 4\r\rF 3\rx");
}

}  // namespace
}  // namespace telvaro

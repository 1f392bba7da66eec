// The termios adapter over a real pty pair, and its decoder of parity-marked input.
#include "platform/tty/tty_serial.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <time.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/failure.h"
#include "platform/linux_clock.h"
#include "platform/tty/custom_speed.h"
#include "platform/tty/port_lock.h"
#include "support/failure_of.h"
#include "support/other_process.h"
#include "support/pty.h"
#include "support/scenario.h"

namespace telvaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::eventually;
using test::failureOf;
using test::PtyPair;

std::string allByteValues() {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  return all;
}

TEST(ParityMarkDecoder, UndoesTheMarksAcrossReads) {
  struct Case {
    std::vector<std::string> reads;
    std::string data;
    bool lineError;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {{"plain"}, "plain", false},
      {{"a\xFF\xFF"
        "b"},
       "a\xFF"
       "b",
       false},
      {{"a\xFF\x00x"s
        "b"},
       "ab",
       true},                         // x came with a parity or framing error
      {{"\xFF\x00\x00"s}, "", true},  // a break
      {{"\xFF", "\xFF", "z"},
       "\xFF"
       "z",
       false},
      {{"q\xFF", "\x00"s, "x", "r"}, "qr", true},
      {{"\xFF"
        "A"},
       "\xFF"
       "A",
       false},  // never marked: both are data
      {{"\xFF\xFF\xFF\xFF"}, "\xFF\xFF", false},
  };
  for (const Case& c : cases) {
    ParityMarkDecoder decoder;
    std::string out;
    bool error = false;
    for (const std::string& read : c.reads) error |= decoder.decode(read, out);
    EXPECT_EQ(out, c.data);
    EXPECT_EQ(error, c.lineError);
  }
}

// The tty is read by the program's one wait; a test that plays the program reads it so.
bool received(ReceiveQueue& queue, std::size_t n) {
  return eventually([&] {
    queue.fill();
    return queue.size() >= n;
  });
}

class TtySerialTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pty.ok()) << "no pty available"; }

  termios slaveSettings() {
    int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    EXPECT_EQ(::tcgetattr(fd, &t), 0);
    ::close(fd);
    return t;
  }

  PtyPair pty;
  ReceiveQueue queue;
};

// Each format is applied to the tty as given and passes every byte value both ways.
TEST_F(TtySerialTest, FormatsAreAppliedAndEveryByteGoesBothWays) {
  struct Case {
    LineFormat format;
    speed_t speed;
    tcflag_t size, parity;
    bool twoStopBits;
  };
  const Case cases[] = {
      {{9600, 'N', 8, 1, true, false}, B9600, CS8, 0, false},
      {{300, 'E', 7, 1, true, true}, B300, CS7, PARENB, false},
      {{1800, 'M', 7, 2, false, true}, B1800, CS7, PARENB | PARODD | CMSPAR, true},
      {{75, 'S', 5, 1, true, false}, B75, CS5, PARENB | CMSPAR, false},
      {{19200, 'O', 4, 2, true, false}, B19200, CS5, PARENB | PARODD, true},
      {{110, 'N', 8, 1, true, true}, B110, CS8, 0, false},
  };
  const termios original = slaveSettings();
  const std::string all = allByteValues();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format.baud) + c.format.parity);
    TtySerialDevice device(pty.slavePath());
    device.open(c.format, queue);

    termios t = slaveSettings();
    EXPECT_EQ(::cfgetospeed(&t), c.speed);
    EXPECT_EQ(::cfgetispeed(&t), c.speed);
    // A pty keeps the parity kind and stop bits but always reads back as 8 bits without
    // parity; size and parity enable are only checked where the tty keeps them.
    if (t.c_cflag & PARENB) {
      EXPECT_EQ(t.c_cflag & CSIZE, c.size);
      EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parity);
    }
    EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.parity & (PARODD | CMSPAR));
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ISTRIP | ICRNL), 0u);
    EXPECT_EQ(t.c_iflag & (INPCK | PARMRK), c.format.checkParity ? INPCK | PARMRK : 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);

    ASSERT_TRUE(pty.send(all));
    EXPECT_TRUE(received(queue, all.size()));
    EXPECT_EQ(queue.take(ReceiveQueue::capacity), all);
    EXPECT_FALSE(queue.takeLineError());

    device.write(all);
    EXPECT_EQ(pty.receive(all.size()), all);
    EXPECT_TRUE(device.transmitterIdle());
    device.close();

    // The tty's own settings are back.
    termios after = slaveSettings();
    EXPECT_EQ(after.c_cflag, original.c_cflag);
    EXPECT_EQ(after.c_iflag, original.c_iflag);
    EXPECT_EQ(after.c_lflag, original.c_lflag);
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&original));
  }
}

// A speed without a termios constant goes as a number (termios2): the pty keeps it as
// given, and gives the tty's own speed back at close. A real UART that cannot make a
// speed within 2 % refuses it; a pty never does, so that is not seen here.
TEST_F(TtySerialTest, AnyWholeSpeedIsSetAsANumber) {
  const termios original = slaveSettings();
  for (int baud : {250000, 1000000, 3000000, 1234567}) {
    SCOPED_TRACE(baud);
    TtySerialDevice device(pty.slavePath());
    device.open({baud, 'N', 8, 1, true, false}, queue);
    EXPECT_EQ(customSpeed(pty.master()), baud);
    device.write("at speed");
    EXPECT_EQ(pty.receive(8), "at speed");
    device.close();
    termios after = slaveSettings();
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&original));
  }
}

// A run that was killed leaves the pty raw; the next run and every reopen must still take
// their format (the C library reports the pty's 8 bits as a failed set).
TEST_F(TtySerialTest, ReopensWithParityOnAPtyLeftRawByAKilledRun) {
  {
    int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B300);
    t.c_cflag |= CLOCAL | HUPCL;
    ::tcsetattr(fd, TCSANOW, &t);
    ::close(fd);
  }
  TtySerialDevice device(pty.slavePath());
  for (int open = 0; open < 3; ++open) {
    SCOPED_TRACE(open);
    EXPECT_NO_THROW(device.open({300, 'E', 7, 1, true, false}, queue));
  }
  device.close();
}

// The program's wait reads the tty into the queue, a burst whole and in order, in large
// blocks: a backlog bigger than the queue fills it, so the program's XOFF goes out. The
// tty's own input buffer holds 4 KiB; the kernel's worker moves the rest in as it is read,
// on a loaded machine only after the read that emptied it, so the queue may take two
// looks to fill.
TEST_F(TtySerialTest, TheWaitReadsABurstWholeAndInOrder) {
  TtySerialDevice device(pty.slavePath());
  device.open({19200, 'N', 8, 1, true, false}, queue);
  std::string burst;
  for (int i = 0; i < 8000; ++i) burst += static_cast<char>('0' + i % 75);
  ASSERT_TRUE(pty.send(burst));
  LinuxClock clock;
  EXPECT_TRUE(eventually([&] {
    clock.idle(&queue, 100);
    return queue.size() >= burst.size();
  }));
  EXPECT_EQ(queue.take(ReceiveQueue::capacity), burst);
  EXPECT_FALSE(queue.takeOverflow());

  ASSERT_TRUE(pty.send(std::string(12000, 'b')));
  ASSERT_TRUE(pty.settledAtSlave());  // in the tty, none of it still on its way
  EXPECT_TRUE(eventually([&] {
    queue.fill();
    return queue.size() == ReceiveQueue::capacity;
  })) << queue.size();
  EXPECT_FALSE(queue.takeOverflow());
}

// A sender faster than the program fills the queue, then waits in the tty: nothing is
// lost and nothing overflows, whatever it sends.
TEST_F(TtySerialTest, FullQueueHoldsTheSenderBackWithoutLoss) {
  TtySerialDevice device(pty.slavePath());
  device.open({19200, 'N', 8, 1, true, false}, queue);
  std::string flood;
  for (int i = 0; i < 20000; ++i) flood += static_cast<char>('a' + i % 26);
  std::string got;
  std::size_t sent = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.size() < flood.size() && std::chrono::steady_clock::now() < deadline) {
    if (sent < flood.size()) {
      ssize_t n = ::write(pty.master(), flood.data() + sent, flood.size() - sent);
      if (n > 0) sent += static_cast<std::size_t>(n);
    }
    // The program reads only now and then, and only once the queue is full.
    queue.fill();
    if (queue.size() == ReceiveQueue::capacity || sent == flood.size()) got += queue.take(255);
    ::poll(nullptr, 0, 1);
  }
  EXPECT_EQ(got, flood);
  EXPECT_FALSE(queue.takeOverflow());
}

TEST_F(TtySerialTest, PtyReportsModemLinesUpAndIgnoresBreak) {
  TtySerialDevice device(pty.slavePath());
  device.open({300, 'E', 7, 1, true, false}, queue);
  ModemSignals s = device.signals();
  EXPECT_TRUE(s.clearToSend && s.dataSetReady && s.carrierDetect);
  device.setBreak(true);
  device.setBreak(false);
  device.write("AT\r");
  EXPECT_EQ(pty.receive(3), "AT\r");
}

double cpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

TEST_F(TtySerialTest, HangUpIsOneLineErrorThenWritesTimeOut) {
  TtySerialDevice device(pty.slavePath());
  device.open({1200, 'N', 8, 1, true, false}, queue);
  EXPECT_TRUE(device.receiving());
  pty.closeMaster();

  LinuxClock clock;
  EXPECT_TRUE(eventually([&] {
    clock.idle(&queue, 100);
    return !device.receiving();
  }));
  EXPECT_TRUE(queue.takeLineError());
  EXPECT_TRUE(queue.takePresenceChange().wentAway);
  EXPECT_TRUE(device.away());
  // Quiet afterwards: no second report, and the wait does not spin on the dead tty.
  double cpuBefore = cpuSeconds();
  clock.idle(&queue, 200);
  EXPECT_LT(cpuSeconds() - cpuBefore, 0.05);
  EXPECT_FALSE(queue.takeLineError());
  EXPECT_FALSE(queue.presenceChanged());

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failureOf([&] { device.write("ATH\r"); }), code::deviceTimeout);
  EXPECT_EQ(failureOf([&] { device.write("ATH\r"); }), code::deviceTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(device.transmitterIdle());
  device.close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// What the line-health box shows of a tty: its path, what went out since the open, no
// error counts from a driver that keeps none (a pty), and a hang-up: the tty is away.
TEST_F(TtySerialTest, HealthNamesTheTtyCountsWhatWentOutAndTellsAHangUp) {
  TtySerialDevice device(pty.slavePath());
  device.open({9600, 'N', 8, 1, true, false}, queue);
  device.write("hello");
  EXPECT_EQ(pty.receive(5), "hello");
  DeviceHealth h = device.health();
  EXPECT_EQ(h.device, pty.slavePath());
  EXPECT_EQ(h.state, "");
  EXPECT_EQ(h.bytesSent, 5u);
  EXPECT_FALSE(h.errors) << "a pty's driver keeps no error counts";
  EXPECT_FALSE(h.call);

  device.open({9600, 'N', 8, 1, true, false}, queue);
  EXPECT_EQ(device.health().bytesSent, 0u) << "counted from the open";
  pty.closeMaster();
  LinuxClock clock;
  EXPECT_TRUE(eventually([&] {
    clock.idle(&queue, 100);
    return !device.receiving();
  }));
  EXPECT_EQ(device.health().state, "away");
}

// A write never waits for the line: what the tty has no room for stays with the device,
// counted as pending output, and goes on in order from the program's one wait as the far
// end reads, the wait sleeping until the tty has room. Close gives up on output that a
// far end never takes.
TEST_F(TtySerialTest, AWriteNeverWaitsAndTheWaitHandsOnTheRest) {
  TtyOptions options;
  options.stallLimit = 200ms;
  TtySerialDevice device(pty.slavePath(), options);
  device.open({1200, 'N', 8, 1, true, false}, queue);
  std::string block;
  for (int i = 0; block.size() < (256u << 10); ++i) block += std::to_string(i) + ",";
  auto start = std::chrono::steady_clock::now();
  device.write(block);
  device.write("end");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
  const std::size_t held = device.pendingOutput();
  EXPECT_GT(held, 0u);
  EXPECT_LE(held, block.size() + 3);
  EXPECT_FALSE(device.transmitterIdle());
  // Nobody reads: the wait sleeps (the pty may still move a little to its far end's side).
  LinuxClock clock;
  const double cpuBefore = cpuSeconds();
  clock.idle(&queue, 200);
  EXPECT_LT(cpuSeconds() - cpuBefore, 0.05);
  EXPECT_LE(device.pendingOutput(), held);

  std::string got;
  EXPECT_TRUE(eventually(
      [&] {
        got += pty.receive(1);
        clock.idle(&queue, 10);
        return got.size() >= block.size() + 3;
      },
      10s));
  EXPECT_TRUE(got == block + "end") << got.size() << " of " << block.size() + 3;
  EXPECT_EQ(device.pendingOutput(), 0u);
  EXPECT_EQ(device.health().bytesSent, block.size() + 3);

  device.write(block);
  start = std::chrono::steady_clock::now();
  device.close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(TtySerialDevice, WhatIsNotATerminalIsUnavailable) {
  ReceiveQueue queue;
  for (const char* path : {"/nonexistent/tty", "/dev/null"}) {
    SCOPED_TRACE(path);
    TtySerialDevice device(path);
    EXPECT_EQ(failureOf([&] {
                device.open({300, 'E', 7, 1, true, false}, queue);
              }),
              code::deviceUnavailable);
    EXPECT_FALSE(device.receiving());
    EXPECT_EQ(failureOf([&] { device.write("x"); }), code::deviceTimeout);
  }
}

// A tty that goes away and comes back: bound through a link, as dosdevices/com1 or a
// /dev/serial/by-id name binds it. Every wait is the program's own (LinuxClock::idle).
class TtyAwayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(first->ok());
    fs::create_symlink(first->slavePath(), link);
  }
  TtyOptions options() const {
    TtyOptions o;
    o.binding = link;
    o.lockDirectory = locks.path();
    return o;
  }
  // Waits in the program's wait until `condition`, up to two seconds (or `limit`).
  template <class Condition>
  bool waitUntil(Condition condition, std::chrono::milliseconds limit = 2s) {
    return eventually(
        [&] {
          clock.idle(&queue, 100);
          return condition();
        },
        limit);
  }
  void goAway(TtySerialDevice& device) {
    first->closeMaster();
    ASSERT_TRUE(waitUntil([&] { return device.away(); }));
    PresenceChange change = queue.takePresenceChange();
    EXPECT_TRUE(change.wentAway);
    EXPECT_FALSE(change.cameBack);
    EXPECT_TRUE(queue.takeLineError());  // the hang-up is reported once, as before
  }
  std::size_t lockFiles() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(locks.path()), fs::directory_iterator()));
  }

  test::TempDir dir, locks;
  fs::path link = dir / "port";
  std::unique_ptr<PtyPair> first = std::make_unique<PtyPair>();
  ReceiveQueue queue;
  LinuxClock clock;
  const LineFormat format{57600, 'O', 7, 2, true, false};
};

// The link made anew to another pty brings the line back there, with the same format and
// locks; while away, sends time out at once and waiting costs nothing.
TEST_F(TtyAwayTest, ALinkMadeAnewBringsTheLineBack) {
  TtySerialDevice device(fs::canonical(link), options());
  device.open(format, queue);
  const fs::path firstLock = locks.path() / lockFileName(fs::canonical(first->slavePath()));
  EXPECT_TRUE(fs::exists(firstLock));
  goAway(device);
  EXPECT_FALSE(fs::exists(firstLock));  // the name may be another device's soon
  EXPECT_EQ(failureOf([&] { device.write("AT\r"); }), code::deviceTimeout);
  EXPECT_EQ(queue.dueMillis(), -1);  // no look is due: only the watch wakes the wait

  fs::remove(link);
  first.reset();
  PtyPair second;
  ASSERT_TRUE(second.ok());
  fs::create_symlink(second.slavePath(), link);
  ASSERT_TRUE(waitUntil([&] { return device.receiving(); }));
  EXPECT_TRUE(queue.takePresenceChange().cameBack);
  EXPECT_FALSE(queue.takeLineError());
  EXPECT_EQ(device.openPath(), fs::canonical(second.slavePath()));

  int fd = ::open(second.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios t{};
  EXPECT_EQ(::tcgetattr(fd, &t), 0);
  ::close(fd);
  EXPECT_EQ(::cfgetospeed(&t), B57600);
  EXPECT_EQ(t.c_cflag & (PARODD | CSTOPB), PARODD | CSTOPB);
  EXPECT_TRUE(fs::exists(locks.path() / lockFileName(fs::canonical(second.slavePath()))));
  EXPECT_EQ(lockFiles(), 1u);

  device.write("AT\r");
  EXPECT_EQ(second.receive(3), "AT\r");
  ASSERT_TRUE(second.send("OK"));
  EXPECT_TRUE(waitUntil([&] { return queue.size() == 2; }));
  EXPECT_EQ(queue.take(2), "OK");
  device.close();
  EXPECT_EQ(lockFiles(), 0u);
}

// A pty's number is given out again at once: the old name on the old links is another
// program's pty, never taken for the line, and nothing is looked at meanwhile.
TEST_F(TtyAwayTest, APtyNameGivenOutAgainIsNotTheLine) {
  TtySerialDevice device(fs::canonical(link), options());
  device.open(format, queue);
  goAway(device);
  first.reset();
  PtyPair next;  // the lowest free number: most likely the old one
  for (int i = 0; i < 3; ++i) clock.idle(&queue, 100);
  EXPECT_TRUE(device.away());
  EXPECT_EQ(queue.dueMillis(), -1);
  EXPECT_FALSE(queue.presenceChanged());
}

// A tty that is there but held by another process is looked at again once a second, and
// taken once it is free.
TEST_F(TtyAwayTest, ATtyStillHeldIsTriedAgainEachSecond) {
  TtySerialDevice device(fs::canonical(link), options());
  device.open(format, queue);
  goAway(device);
  PtyPair second;
  test::OtherProcess holder(second.slavePath());
  ASSERT_TRUE(holder.holding());
  fs::remove(link);
  fs::create_symlink(second.slavePath(), link);
  for (int i = 0; i < 3; ++i) clock.idle(&queue, 100);
  EXPECT_TRUE(device.away());
  EXPECT_GE(queue.dueMillis(), 0);
  EXPECT_LE(queue.dueMillis(), 1000);

  holder.end();
  EXPECT_TRUE(waitUntil([&] { return device.receiving(); }, 3s));
  EXPECT_TRUE(queue.takePresenceChange().cameBack);
}

}  // namespace
}  // namespace telvaro

// Port locks: the UUCP lock file in a real temporary lock directory, the flock on a real
// pty, and the tty adapter refusing a port that another process holds.
#include "platform/tty/port_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "platform/ending.h"
#include "platform/failure.h"
#include "platform/tty/tty_serial.h"
#include "support/kill_points.h"
#include "support/other_process.h"
#include "support/pty.h"
#include "support/scenario.h"

namespace telvaro {
namespace {

namespace fs = std::filesystem;
using test::OtherProcess;

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string pidText(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

TEST(PortLock, LockFileNames) {
  EXPECT_EQ(lockFileName("/dev/ttyUSB0"), "LCK..ttyUSB0");
  EXPECT_EQ(lockFileName("/dev/ttyS1"), "LCK..ttyS1");
  EXPECT_EQ(lockFileName("/dev/pts/3"), "LCK..pts_3");
  EXPECT_EQ(lockFileName("/tmp/port/tty9"), "LCK..tty9");
}

class PortLockTest : public ::testing::Test {
 protected:
  const fs::path device = "/dev/ttyUSB7";
  fs::path lockPath() const { return locks.path() / "LCK..ttyUSB7"; }
  test::TempDir locks;
};

// The lock file holds the PID as ten characters and a line feed, readable by all, and no
// other file is left in the directory; releasing removes it.
TEST_F(PortLockTest, TakenWithThePidAndReleased) {
  PortHolder holder;
  {
    PortLockFile lock;
    ASSERT_TRUE(lock.take(device, locks.path(), holder));
    EXPECT_EQ(lock.path(), lockPath());
    EXPECT_EQ(fileText(lockPath()), pidText(::getpid()));
    struct stat st {};
    ASSERT_EQ(::stat(lockPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(std::distance(fs::directory_iterator(locks.path()), fs::directory_iterator()), 1);
  }
  EXPECT_FALSE(fs::exists(lockPath()));
}

// What a signal, std::terminate or exit() runs takes the lock file away, once.
TEST_F(PortLockTest, TheEndingActionsRemoveTheLockFile) {
  PortLockFile lock;
  PortHolder holder;
  ASSERT_TRUE(lock.take(device, locks.path(), holder));
  ASSERT_TRUE(fs::exists(lockPath()));
  runEndingActions();
  EXPECT_FALSE(fs::exists(lockPath()));
  // Someone else's lock file by that name later is left alone by the release.
  { std::ofstream(lockPath(), std::ios::binary) << pidText(1); }
  lock.release();
  runEndingActions();
  EXPECT_TRUE(fs::exists(lockPath()));
}

// A lock whose process has gone is stale and replaced; one whose process runs refuses the
// port and names it; one that holds no PID is left alone while it may still be written.
TEST_F(PortLockTest, StaleLocksGoLiveOnesRefuse) {
  OtherProcess other;
  OtherProcess killed;
  killed.killUnreaped();
  struct Case {
    const char* what;
    std::string contents;
    bool old;
    bool taken;
    pid_t holder;
  };
  const Case cases[] = {
      {"a process that is gone", pidText(OtherProcess::gonePid()), false, true, 0},
      {"a process killed, its parent not yet told", pidText(killed.pid()), false, true, 0},
      {"a running process", pidText(other.pid()), false, false, other.pid()},
      {"a running process, unpadded", std::to_string(other.pid()) + "\n", false, false,
       other.pid()},
      {"no PID, just made", "", false, false, 0},
      {"no PID, long ago", "garbage\n", true, true, 0},
      // Left by an earlier run with the same PID: no line of this run holds it.
      {"this process", pidText(::getpid()), false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(lockPath(), std::ios::binary) << c.contents; }
    if (c.old) {
      utimbuf longAgo{0, 0};
      ASSERT_EQ(::utime(lockPath().c_str(), &longAgo), 0);
    }
    PortLockFile lock;
    PortHolder holder;
    EXPECT_EQ(lock.take(device, locks.path(), holder), c.taken);
    if (c.taken) {
      EXPECT_EQ(fileText(lockPath()), pidText(::getpid()));
    } else {
      EXPECT_EQ(fileText(lockPath()), c.contents);  // someone else's, untouched
      EXPECT_EQ(holder.pid, c.holder);
      if (c.holder) {
        EXPECT_EQ(holder.command, commandOf(::getpid()));  // a fork of this one
      }
    }
    lock.release();
    fs::remove(lockPath());
  }
}

TEST_F(PortLockTest, ADirectoryThatTakesNoFileMeansNoLockFile) {
  PortLockFile lock;
  PortHolder holder;
  EXPECT_TRUE(lock.take(device, locks.path() / "missing", holder));
  EXPECT_TRUE(lock.path().empty());
}

TEST(PortLock, HolderTexts) {
  EXPECT_EQ(holderText({1234, "python3"}), "process 1234 (python3)");
  EXPECT_EQ(holderText({1234, ""}), "process 1234");
  EXPECT_EQ(holderText({}), "another process");
}

void makeOld(const fs::path& path) {
  utimbuf longAgo{0, 0};
  ASSERT_EQ(::utime(path.c_str(), &longAgo), 0);
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

class TtyLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pty.ok()); }

  TtyOptions options() const {
    TtyOptions o;
    o.portName = "COM1:";
    o.lockDirectory = locks.path();
    return o;
  }
  fs::path lockPath() const { return locks.path() / lockFileName(fs::canonical(pty.slavePath())); }
  // The failure of opening `device`, with its notice.
  Failure openFailure(TtySerialDevice& device) {
    try {
      device.open(format, queue);
    } catch (const Failure& failure) {
      return failure;
    }
    return Failure(0, "opened");
  }

  test::PtyPair pty;
  test::TempDir locks;
  ReceiveQueue queue, otherQueue;
  const LineFormat format{9600, 'N', 8, 1, true, false};
};

// Two lines on one tty: the second is refused, naming the holder; once the first is
// closed, its lock file is gone and the port can be taken again.
TEST_F(TtyLockTest, ASecondOpenIsRefusedUntilTheFirstCloses) {
  TtySerialDevice first(pty.slavePath(), options());
  first.open(format, queue);
  EXPECT_EQ(fileText(lockPath()), pidText(::getpid()));

  TtySerialDevice second(pty.slavePath(), options());
  Failure refused = openFailure(second);
  EXPECT_EQ(refused.code, code::deviceUnavailable);
  EXPECT_EQ(refused.notice, "COM1: " + fs::canonical(pty.slavePath()).string() +
                                " is in use by process " + std::to_string(::getpid()) + " (" +
                                commandOf(::getpid()) + ").");
  EXPECT_TRUE(fs::exists(lockPath()));  // the refused open took nothing away

  first.close();
  EXPECT_FALSE(fs::exists(lockPath()));
  EXPECT_NO_THROW(second.open(format, otherQueue));
  EXPECT_TRUE(fs::exists(lockPath()));
}

// A process that holds a flock on the tty without any lock file is named from the
// kernel's list of locks; the lock file taken meanwhile is given back.
TEST_F(TtyLockTest, AFlockHolderIsNamed) {
  OtherProcess other(pty.slavePath());
  ASSERT_TRUE(other.holding());
  TtySerialDevice device(pty.slavePath(), options());
  Failure refused = openFailure(device);
  EXPECT_EQ(refused.code, code::deviceUnavailable);
  EXPECT_NE(refused.notice.find("is in use by process " + std::to_string(other.pid()) + " ("),
            std::string::npos)
      << refused.notice;
  EXPECT_FALSE(fs::exists(lockPath()));

  other.end();
  EXPECT_NO_THROW(device.open(format, queue));
}

// A lock file of another running process keeps the tty from being opened at all.
TEST_F(TtyLockTest, ALockFileOfAnotherProcessRefuses) {
  OtherProcess other;
  { std::ofstream(lockPath(), std::ios::binary) << pidText(other.pid()); }
  TtySerialDevice device(pty.slavePath(), options());
  Failure refused = openFailure(device);
  EXPECT_EQ(refused.code, code::deviceUnavailable);
  EXPECT_NE(refused.notice.find("in use by process " + std::to_string(other.pid())),
            std::string::npos);
  EXPECT_EQ(fileText(lockPath()), pidText(other.pid()));
}

// A lock file whose PID now names a process with no hold on the tty (no descriptor open on
// it, no flock) is a PID reused: it is taken over once it is older than the grace. A
// holder that has the tty open, with or without a flock, keeps it.
TEST_F(TtyLockTest, ALockFileOfAReusedPidIsTakenOverWhenItsProcessHasNoHoldOnTheTty) {
  struct Case {
    const char* what;
    bool open, flock, old, taken;
  };
  const Case cases[] = {
      {"no hold, an old lock file", false, false, true, true},
      {"no hold, a lock file just made", false, false, false, false},
      {"the tty open, an old lock file", true, false, true, false},
      {"the tty open and flocked, an old lock file", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OtherProcess other(c.open ? pty.slavePath() : std::string(), c.flock);
    if (c.open) {
      ASSERT_TRUE(other.holding());
    }
    { std::ofstream(lockPath(), std::ios::binary) << pidText(other.pid()); }
    if (c.old) makeOld(lockPath());
    TtySerialDevice device(pty.slavePath(), options());
    Failure failure = openFailure(device);
    if (c.taken) {
      EXPECT_EQ(failure.notice, "") << failure.what();
      EXPECT_EQ(fileText(lockPath()), pidText(::getpid()));
      device.close();
      EXPECT_FALSE(fs::exists(lockPath()));
    } else {
      EXPECT_EQ(failure.code, code::deviceUnavailable);
      EXPECT_NE(failure.notice.find("in use by process " + std::to_string(other.pid())),
                std::string::npos)
          << failure.notice;
      EXPECT_EQ(fileText(lockPath()), pidText(other.pid()));
      fs::remove(lockPath());
    }
  }
}

// Killed at any point of opening the line, the run leaves at most its lock file (stale,
// and taken over by the next open), never a temporary.
TEST_F(TtyLockTest, AKillWhileTheLineOpensLeavesNoTemporary) {
  const std::string lockName = lockPath().filename().string();
  test::KillPoints kills;
  while (kills.next()) {
    const bool killed = kills.run([&] {
      test::KillPoints::startCounting();
      TtySerialDevice device(pty.slavePath(), options());
      device.open(format, queue);
      device.close();
    });
    for (const std::string& name : namesIn(locks.path()))
      EXPECT_EQ(name, lockName) << "left at point " << kills.point();
    if (!killed) break;
  }
  EXPECT_GT(kills.kills(), 2);
  EXPECT_TRUE(namesIn(locks.path()).empty());
}

// Temporaries that takers killed halfway left (an earlier version's, or another program's
// that writes its PID the same way) go once their process is gone.
TEST_F(TtyLockTest, TemporariesOfGoneTakersAreSwept) {
  OtherProcess other;
  const std::map<std::string, std::string> planted = {
      {"LTMP.gone01", pidText(OtherProcess::gonePid())},
      {"LTMP.live01", pidText(other.pid())},
      {"LTMP.fresh1", ""},
      {"LTMP.stale1", ""},
      {"other.file", pidText(OtherProcess::gonePid())},
  };
  for (const auto& [name, text] : planted)
    std::ofstream(locks.path() / name, std::ios::binary) << text;
  makeOld(locks.path() / "LTMP.stale1");
  TtySerialDevice device(pty.slavePath(), options());
  device.open(format, queue);
  device.close();
  std::vector<std::string> left = namesIn(locks.path());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"LTMP.fresh1", "LTMP.live01", "other.file"}));
}

}  // namespace
}  // namespace telvaro

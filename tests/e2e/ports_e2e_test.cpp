// The real binary in tmux with its ports: the command line, a port held by another
// process, the lock file in the system's lock directory, and an adapter pulled and
// plugged in again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/tty/port_lock.h"
#include "settings/settings.h"
#include "support/activity.h"
#include "support/bound_line.h"
#include "support/child_process.h"
#include "support/other_process.h"
#include "support/tmux.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path binary = fs::path(TELVARO_BINARY_DIR) / "telvaro";

std::string screenOf(Tmux& tmux) {
  std::string text;
  for (const std::string& row : tmux.capture()) text += row + "\n";
  return text;
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string pidText(const std::string& pid) {
  return std::string(10 - std::min<std::size_t>(pid.size(), 10), ' ') + pid + "\n";
}

class PortsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(binary)) << binary << " is not built";
    ASSERT_TRUE(line_.ok());
    tty_ = fs::canonical(line_.pty().slavePath());
    lockFile_ = systemLockDirectory / lockFileName(tty_);
  }
  void TearDown() override {
    std::error_code ignored;
    if (fileText(lockFile_) == pidText(std::to_string(gonePid_))) fs::remove(lockFile_, ignored);
  }

  // Starts `command` in `tmux` and takes it past the notice screen into the terminal.
  void startTerminal(Tmux& tmux, const std::string& command) {
    ASSERT_TRUE(tmux.start(command, line_.dir()));
    ASSERT_TRUE(tmux.waitForRow(25, "Hit any key to continue", 10s)) << screenOf(tmux);
    tmux.sendKeys({"Space"});
    ASSERT_TRUE(tmux.waitForRow(1, "===Proceed ...", 10s)) << screenOf(tmux);
  }
  // The system's lock directory takes lock files (it does on Debian: /run/lock is open to
  // all); where it does not, the flock alone guards the port and there is nothing to see.
  static bool lockFilesKept() { return ::access(systemLockDirectory.c_str(), W_OK) == 0; }

  BoundLine line_;
  Tmux tmux_;
  fs::path tty_, lockFile_;
  pid_t gonePid_ = -1;
};

TEST_F(PortsE2e, HelpVersionAndBadArgumentsStartNothing) {
  struct Case {
    std::string arguments;
    int status;
    std::string shown;
  };
  const Case cases[] = {
      {"--help", 0,
       "Usage: telvaro [--ansi[=vt100]] [--com1 DEVICE] [--com2 DEVICE] [bench options]"},
      {"--version", 0, "telvaro 3."},
      {"--bogus", 2, "telvaro: unknown option --bogus"},
      {"/dev/ttyS0 /dev/ttyS1", 2, "telvaro: COM1: is bound twice"},
      {"--com2", 2, "telvaro: --com2 needs a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Tmux tmux;
    ASSERT_TRUE(tmux.start(binary.string() + " " + c.arguments + "; echo status=$?; sleep 60",
                           line_.dir()));
    EXPECT_TRUE(tmux.waitFor("status=" + std::to_string(c.status))) << screenOf(tmux);
    EXPECT_TRUE(tmux.waitFor(c.shown)) << screenOf(tmux);
    if (c.status == 2) {
      EXPECT_TRUE(tmux.waitFor("Usage: telvaro")) << screenOf(tmux);
    }
  }
  EXPECT_FALSE(fs::exists(line_.dir() / "telvaro.def"));
  EXPECT_EQ(line_.pty().receive(1), "");  // the line was never opened
}

// A device on the command line is COM1: for the run, without dosdevices/, and a speed
// above 19200 from telvaro.def is put on the tty.
TEST_F(PortsE2e, TheCommandLineBindsThePortAtAHighSpeed) {
  fs::remove_all(line_.dir() / "dosdevices");
  DefaultsTable table = builtInDefaults();
  table.value[setting::baudRate] = "115200";
  table.value[setting::parity] = "N";
  table.value[setting::dataBits] = "8";
  std::ofstream(line_.dir() / "telvaro.def", std::ios::binary) << formatDefaultsFile(table);
  startTerminal(tmux_, "exec " + binary.string() + " " + line_.pty().slavePath());
  EXPECT_NE(line_.lineText(5s, "F 4\r").find("F 4\r"), std::string::npos);
  termios t{};
  ASSERT_EQ(::tcgetattr(line_.slave(), &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), B115200);
  EXPECT_FALSE(fs::exists(line_.dir() / "dosdevices"));
}

// A device on the command line that is not there ends the run as a machine without a
// serial port does, with a failure status and the reason on the host terminal.
TEST_F(PortsE2e, AMissingDeviceEndsTheRunAndSaysWhy) {
  ASSERT_TRUE(
      tmux_.start(binary.string() + " /dev/no-such-tty; echo status=$?; sleep 60", line_.dir()));
  ASSERT_TRUE(tmux_.waitForRow(25, "Hit any key to continue", 10s)) << screenOf(tmux_);
  tmux_.sendKeys({"Space"});
  EXPECT_TRUE(tmux_.waitFor("*** This program requires that you have a serial port.", 10s));
  EXPECT_TRUE(tmux_.waitFor("status=1", 10s)) << screenOf(tmux_);
  EXPECT_TRUE(tmux_.waitFor("telvaro: serial port COM1: /dev/no-such-tty leads nowhere"))
      << screenOf(tmux_);
}

// A second copy of the program on the same port is refused and names the first, ends
// with a failure status and says so on the host terminal; the first keeps the port, and
// its lock file goes when it ends.
TEST_F(PortsE2e, ASecondCopyIsRefusedAndNamesTheFirst) {
  startTerminal(tmux_, "exec " + binary.string());
  const std::string first = tmux_.paneFormat("#{pane_pid}");
  if (lockFilesKept()) {
    EXPECT_EQ(fileText(lockFile_), pidText(first));
  }

  Tmux second;
  ASSERT_TRUE(second.start(binary.string() + "; echo status=$?; sleep 60", line_.dir()));
  ASSERT_TRUE(second.waitForRow(25, "Hit any key to continue", 10s)) << screenOf(second);
  second.sendKeys({"Space"});
  const std::string notice =
      "COM1: " + tty_.string() + " is in use by process " + first + " (telvaro).";
  EXPECT_TRUE(second.waitFor("*** " + notice, 10s)) << screenOf(second);
  EXPECT_TRUE(second.waitFor("*** This program requires that you have a serial port."));
  EXPECT_TRUE(second.waitFor("status=1", 10s)) << screenOf(second);
  EXPECT_TRUE(second.waitFor("telvaro: " + notice)) << screenOf(second);

  tmux_.sendText("still here");
  EXPECT_NE(line_.lineText(5s, "still here").find("still here"), std::string::npos);
  if (lockFilesKept()) {
    EXPECT_EQ(fileText(lockFile_), pidText(first));
  }
  tmux_.sendKeys({"M-x"});
  ASSERT_TRUE(tmux_.waitFor("(y/n)?")) << screenOf(tmux_);
  tmux_.sendText("y");
  EXPECT_TRUE(eventually([&] { return !fs::exists(lockFile_); }, 10s));
}

// A process holding a flock on the tty, with no lock file, is named from the kernel's
// list of locks; the refused run leaves no lock file behind.
TEST_F(PortsE2e, AFlockHolderIsNamed) {
  OtherProcess holder(line_.pty().slavePath());
  ASSERT_TRUE(holder.holding());
  ASSERT_TRUE(tmux_.start(binary.string() + "; echo status=$?; sleep 60", line_.dir()));
  ASSERT_TRUE(tmux_.waitForRow(25, "Hit any key to continue", 10s)) << screenOf(tmux_);
  tmux_.sendKeys({"Space"});
  EXPECT_TRUE(tmux_.waitFor(
      "is in use by process " + std::to_string(holder.pid()) + " (" + commandOf(::getpid()) + ").",
      10s))
      << screenOf(tmux_);
  EXPECT_TRUE(tmux_.waitFor("status=1", 10s)) << screenOf(tmux_);
  EXPECT_FALSE(fs::exists(lockFile_));
}

// A lock file left by a run that was killed is taken over; a signal that ends the
// program takes the lock file with it.
TEST_F(PortsE2e, AStaleLockIsTakenOverAndASignalReleasesIt) {
  if (!lockFilesKept()) GTEST_SKIP() << systemLockDirectory << " takes no lock files here";
  gonePid_ = OtherProcess::gonePid();
  std::ofstream(lockFile_, std::ios::binary) << pidText(std::to_string(gonePid_));
  startTerminal(tmux_, "exec " + binary.string());
  const std::string pid = tmux_.paneFormat("#{pane_pid}");
  EXPECT_EQ(fileText(lockFile_), pidText(pid));
  ASSERT_EQ(::kill(std::stoi(pid), SIGTERM), 0);
  EXPECT_TRUE(eventually([&] { return !fs::exists(lockFile_); }, 10s));
}

// A lock file whose PID now names an unrelated process, one with no hold on the tty, is a
// PID reused: the program takes the port over, and the other process goes on.
TEST_F(PortsE2e, ALockFileOfAReusedPidIsTakenOver) {
  if (!lockFilesKept()) GTEST_SKIP() << systemLockDirectory << " takes no lock files here";
  ChildLaunch sleeper;  // holding nothing of this test's
  sleeper.argv = {"sleep", "600"};
  ChildProcess unrelated(sleeper);
  ASSERT_TRUE(unrelated.running());
  const std::string stale = pidText(std::to_string(unrelated.pid()));
  std::ofstream(lockFile_, std::ios::binary) << stale;
  fs::last_write_time(lockFile_, fs::file_time_type::clock::now() - 1h);
  startTerminal(tmux_, "exec " + binary.string());
  const std::string pid = tmux_.paneFormat("#{pane_pid}");
  EXPECT_EQ(fileText(lockFile_), pidText(pid));
  tmux_.sendText("taken");
  EXPECT_NE(line_.lineText(5s, "taken").find("taken"), std::string::npos);
  EXPECT_TRUE(unrelated.running());
  std::error_code ignored;
  if (fileText(lockFile_) == stale) fs::remove(lockFile_, ignored);
}

// The adapter is pulled: the hang-up is reported once, row 25 says the line is away, the
// program rests, and keys time out. The link it was reached by is made anew to another
// pty: the line is back there with its modem set-up, and row 25 says so.
TEST_F(PortsE2e, APulledAdapterComesBackThroughItsLink) {
  fs::remove_all(line_.dir() / "dosdevices");
  const fs::path link = line_.dir() / "port";
  fs::create_symlink(line_.pty().slavePath(), link);
  startTerminal(tmux_, "exec " + binary.string() + " --com1 port");
  ASSERT_NE(line_.lineText(patience, "F 3\r").find("F 3\r"), std::string::npos);
  const std::string pid = tmux_.paneFormat("#{pane_pid}");

  line_.unplug();
  EXPECT_TRUE(tmux_.waitFor("<<>>")) << screenOf(tmux_);
  EXPECT_TRUE(tmux_.waitForRow(25, "LINE AWAY since ")) << screenOf(tmux_);
  EXPECT_TRUE(tmux_.waitForRow(25, " - COM1: unplugged or hung up; waiting for it"));
  Activity away = restDuring(pid, 1s, {.cpuMillis = 30, .wakeUps = 2});
  EXPECT_LE(away.wakeUps, 2);
  EXPECT_LE(away.cpuMillis, 30);
  tmux_.sendText("x");
  EXPECT_TRUE(tmux_.waitFor("<<TIMEOUT>><<CHECK MODEM>>")) << screenOf(tmux_);

  fs::remove(link);
  PtyPair next;
  ASSERT_TRUE(next.ok());
  fs::create_symlink(next.slavePath(), link);
  EXPECT_NE(next.receiveUntil("F 3\r", patience).find("F 3\r"), std::string::npos);
  EXPECT_TRUE(tmux_.waitForRow(25, "LINE BACK at ")) << screenOf(tmux_);
  tmux_.sendText("hello");
  EXPECT_NE(next.receiveUntil("hello", patience).find("hello"), std::string::npos);
  ASSERT_TRUE(next.send("from the new line"));
  EXPECT_TRUE(tmux_.waitFor("from the new line")) << screenOf(tmux_);
  if (lockFilesKept()) {
    EXPECT_EQ(fileText(systemLockDirectory / lockFileName(fs::canonical(next.slavePath()))),
              pidText(pid));
  }
}

// With the adapter pulled, dialing an entry is the entry's refusal below its page, with
// the revise prompt, and nothing inside the prompt row; leaving it, row 25 says the line
// is away. Alt-Q then ends the redial at once, and row 25 says so again.
TEST_F(PortsE2e, DialingWhileTheAdapterIsPulled) {
  startTerminal(tmux_, "exec " + binary.string());
  ASSERT_NE(line_.lineText(5s, "F 3\r").find("F 3\r"), std::string::npos);
  tmux_.sendKeys({"M-d"});
  ASSERT_TRUE(tmux_.waitForRow(21, "Dial entry #:", 5s)) << screenOf(tmux_);
  tmux_.sendText("1\r");
  ASSERT_TRUE(tmux_.waitForRow(1, "===DIALING ---", 5s)) << screenOf(tmux_);
  ASSERT_NE(line_.lineText(5s, "ATDT").find("ATDT"), std::string::npos);

  line_.unplug();
  ASSERT_TRUE(tmux_.waitForRow(25, "LINE AWAY since ", 10s)) << screenOf(tmux_);
  tmux_.sendKeys({"M-d"});
  ASSERT_TRUE(tmux_.waitForRow(21, "Dial entry #:", 5s)) << screenOf(tmux_);
  tmux_.sendText("1\r");
  EXPECT_TRUE(tmux_.waitForRow(20, "*** Invalid parameters for entry #1", 5s)) << screenOf(tmux_);
  EXPECT_TRUE(tmux_.waitForRow(21, "Revise/add entry #:", 5s)) << screenOf(tmux_);
  EXPECT_EQ(tmux_.row(21).find("<<"), std::string::npos) << tmux_.row(21);
  tmux_.sendText("X\r");
  ASSERT_TRUE(tmux_.waitForRow(21, "Dial entry #:", 5s)) << screenOf(tmux_);
  tmux_.sendText("X\r");
  EXPECT_TRUE(tmux_.waitForRow(1, "===Proceed ...", 5s)) << screenOf(tmux_);
  EXPECT_TRUE(tmux_.waitForRow(25, "LINE AWAY since ", 10s)) << screenOf(tmux_);

  tmux_.sendKeys({"M-q"});
  EXPECT_TRUE(tmux_.waitFor("===REDIAL TERMINATED...back in terminal mode", 5s)) << screenOf(tmux_);
  EXPECT_TRUE(tmux_.waitForRow(25, "LINE AWAY since ", 10s)) << screenOf(tmux_);
}

// A binding whose link is relative ("com1 -> ../dev/ttyUSB0") counts from the link's own
// folder, not from the working directory: at the start, and when the adapter comes back
// by that way (its node made anew, as a replugged adapter's is).
TEST_F(PortsE2e, ARelativeBindingIsFollowedFromItsLinksFolder) {
  const fs::path com1 = line_.dir() / "dosdevices" / "com1";
  const fs::path node = line_.dir() / "dev" / "ttyUSB0";
  fs::create_directory(line_.dir() / "dev");
  fs::create_symlink(line_.pty().slavePath(), node);
  fs::remove(com1);
  fs::create_symlink("../dev/ttyUSB0", com1);
  startTerminal(tmux_, "exec " + binary.string());
  ASSERT_NE(line_.lineText(5s, "F 3\r").find("F 3\r"), std::string::npos) << screenOf(tmux_);

  line_.unplug();
  ASSERT_TRUE(tmux_.waitForRow(25, "LINE AWAY since ", 10s)) << screenOf(tmux_);
  fs::remove(node);
  PtyPair next;
  ASSERT_TRUE(next.ok());
  fs::create_symlink(next.slavePath(), node);
  EXPECT_NE(next.receiveUntil("F 3\r", 10s).find("F 3\r"), std::string::npos);
  EXPECT_TRUE(tmux_.waitForRow(25, "LINE BACK at ", 10s)) << screenOf(tmux_);
  tmux_.sendText("hello");
  EXPECT_NE(next.receiveUntil("hello", 10s).find("hello"), std::string::npos);
}

}  // namespace
}  // namespace telvaro::test

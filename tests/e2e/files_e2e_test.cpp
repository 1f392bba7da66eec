// The file commands on the real binary in tmux, COM1: bound to a pty on which the test
// plays the remote: a flood captured to a file, a screen dump against what the pane
// shows, and held capture text written out when the program is told to end.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "platform/screen/cp437.h"
#include "support/bound_line.h"
#include "support/cut_append.h"
#include "support/file_text.h"
#include "support/program_in_tmux.h"
#include "support/tmux.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path binary = fs::path(TELVARO_BINARY_DIR) / "telvaro";

std::string rightTrimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

class FilesE2e : public ::testing::Test {
 protected:
  // The pane's command: the program in the pane's own process.
  virtual std::string command() const { return "exec " + binary.string(); }

  void SetUp() override {
    ASSERT_TRUE(fs::exists(binary)) << binary << " is not built";
    ASSERT_TRUE(line_.ok());
    ASSERT_TRUE(tmux_.start(command(), line_.dir()));
    ASSERT_TRUE(tmux_.waitForRow(25, "Hit any key to continue", 10s));
    tmux_.sendKeys({"Space"});
    ASSERT_TRUE(tmux_.waitForRow(1, "===Proceed ...", 10s));
  }

  // Alt-R and the file's name: the capture runs once row 25 says so.
  void startCapture(std::string_view name) {
    tmux_.sendKeys({"M-r"});
    ASSERT_TRUE(tmux_.waitFor("   specification:"));
    tmux_.sendText(name);
    tmux_.sendKeys({"Enter"});
    ASSERT_TRUE(tmux_.waitForRow(25, " Receiving "));
  }

  BoundLine line_;
  Tmux tmux_;
};

// The remote's side of a flood: numbered lines as fast as the pty takes them, stopping at
// XOFF and going on at XON. It looks for them before each write, as a modem with a buffer
// of its own does: what it wrote before the XOFF still arrives.
struct FloodWriter {
  std::string sent;
  std::atomic<bool> done{false};
  std::atomic<bool> stop{false};  // the program has gone
  long xoffs = 0;

  void run(PtyPair& pty, std::size_t bytes) {
    std::string data;
    for (long n = 0; data.size() < bytes; ++n) {
      std::string text = std::to_string(n) + " ";
      while (text.size() < 70) text += static_cast<char>('!' + (n + text.size()) % 94);
      data += text + "\r\n";
    }
    sent = data;
    bool stopped = false;
    std::string_view rest = data;
    for (auto deadline = std::chrono::steady_clock::now() + 120s;
         !rest.empty() && !stop && std::chrono::steady_clock::now() < deadline;) {
      pollfd fd{pty.master(), static_cast<short>(POLLIN | (stopped ? 0 : POLLOUT)), 0};
      if (::poll(&fd, 1, 20) <= 0) continue;
      if (fd.revents & POLLIN) {
        char got[64];
        const ssize_t n = ::read(pty.master(), got, sizeof got);
        for (ssize_t i = 0; i < n; ++i) {
          if (got[i] == 19) stopped = true, ++xoffs;
          if (got[i] == 17) stopped = false;
        }
        continue;
      }
      if (stopped) continue;
      const ssize_t n =
          ::write(pty.master(), rest.data(), std::min<std::size_t>(rest.size(), 16384));
      if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
    }
    done = true;
  }
};

// A quarter of a MiB: every write-out waits for 5 quiet ticks while the remote is stopped,
// so a flood is captured at some 60 KiB a second; this size goes through a dozen of them.
TEST_F(FilesE2e, FloodIsCapturedExactly) {
  startCapture("flood.txt");
  FloodWriter writer;
  std::thread remote([&] { writer.run(line_.pty(), 256 << 10); });
  ASSERT_TRUE(eventually([&] { return writer.done.load(); }, 150s));
  remote.join();

  // The last line on the screen, then the end of the capture.
  const std::string last =
      writer.sent.substr(writer.sent.rfind("\r\n", writer.sent.size() - 3) + 2);
  ASSERT_TRUE(tmux_.waitFor(last.substr(0, last.size() - 2), 30s));
  tmux_.sendKeys({"M-r"});
  ASSERT_TRUE(tmux_.waitFor("===RECEIPT OF FILE A:FLOOD.TXT TERMINATED==="));
  const std::string captured = fileText(line_.dir() / "FLOOD.TXT");
  EXPECT_EQ(captured.size(), writer.sent.size());
  EXPECT_TRUE(captured == writer.sent) << "the captured file differs from what was sent";
  EXPECT_GT(writer.xoffs, 5) << "the remote was stopped for the write-outs";
}

TEST_F(FilesE2e, ScreenDumpMatchesThePane) {
  ASSERT_TRUE(line_.pty().send("a line from the remote\r\n"));
  ASSERT_TRUE(tmux_.waitFor("a line from the remote"));
  tmux_.sendKeys({"M-s"});
  const fs::path dump = line_.dir() / "SCRNDUMP.QDX";
  ASSERT_TRUE(
      eventually([&] { return fs::exists(dump) && fileText(dump).size() == 26 * 81 + 51; }, 10s));
  ASSERT_TRUE(tmux_.waitForRow(25, "^PrtSc=prnt"));
  const std::vector<std::string> pane = tmux_.capture();
  const std::string text = fileText(dump);
  for (int row = 0; row < 24; ++row) {
    const std::string line = text.substr(row * 81, 81);
    ASSERT_EQ(line.substr(79), "\r\n");
    std::string shown;
    for (char c : line.substr(0, 79)) shown += utf8Of(cp437ToUnicode(static_cast<std::uint8_t>(c)));
    EXPECT_EQ(rightTrimmed(shown), rightTrimmed(pane[row])) << "row " << row + 1;
  }
  EXPECT_EQ(text.substr(24 * 81, 81), std::string(79, '-') + "\r\n");
  EXPECT_EQ(text.substr(25 * 81, 24), "===TELVARO SCREENDUMP - ");
}

// The program started by the pane's shell, which reaps it at once when it is killed: a
// zombie would hold its port lock for the tests that come after on the same pty.
class KilledE2e : public FilesE2e {
 protected:
  std::string command() const override { return binary.string() + "; exit 0"; }

  pid_t program() {
    const std::string shell = tmux_.paneFormat("#{pane_pid}");
    return std::atoi(fileText("/proc/" + shell + "/task/" + shell + "/children").c_str());
  }
};

// Killed with SIGKILL in the middle of a flood, the program leaves a capture file that is
// the stream up to some point: nothing lost before it, nothing out of order or twice.
TEST_F(KilledE2e, MidFloodTheCaptureIsTheStreamSoFar) {
  startCapture("flood.txt");
  FloodWriter writer;
  std::thread remote([&] { writer.run(line_.pty(), 256 << 10); });
  const fs::path file = line_.dir() / "FLOOD.TXT";
  const bool underWay = eventually([&] { return fs::file_size(file) > 20000; }, 60s);
  const pid_t killed = program();
  ASSERT_GT(killed, 0);
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  writer.stop = true;
  remote.join();
  EXPECT_TRUE(eventually([&] { return ::kill(killed, 0) != 0 && errno == ESRCH; }, 10s));
  ASSERT_TRUE(underWay);
  const std::string captured = fileText(file);
  EXPECT_GT(captured.size(), 20000u);
  EXPECT_TRUE(captured == writer.sent.substr(0, captured.size()))
      << "the captured file is not the start of the stream";
}

// Told to end by a signal, the program writes the text it holds before it goes.
TEST_F(FilesE2e, TerminationWritesHeldText) {
  startCapture("held.txt");
  ASSERT_TRUE(line_.pty().send("held in memory\r\n"));
  ASSERT_TRUE(tmux_.waitFor("held in memory"));
  const pid_t program = std::stoi(tmux_.paneFormat("#{pane_pid}"));
  ASSERT_EQ(::kill(program, SIGTERM), 0);
  EXPECT_TRUE(
      eventually([&] { return fileText(line_.dir() / "HELD.TXT") == "held in memory\r\n"; }, 10s))
      << fileText(line_.dir() / "HELD.TXT");
}

// Under a file-size limit (ulimit -f) a write past it fails as on a full disk: the
// capture writes what fits, says so and ends, and the program goes on.
class FileSizeLimitE2e : public FilesE2e {
 protected:
  static constexpr std::size_t limit = 16384;
  std::string command() const override {
    return "exec prlimit --fsize=" + std::to_string(limit) + " " + binary.string();
  }
};

TEST_F(FileSizeLimitE2e, CaptureEndsAsOnAFullDisk) {
  startCapture("limited.txt");
  FloodWriter writer;
  std::thread remote([&] { writer.run(line_.pty(), 3 * limit); });
  const bool reported = tmux_.waitFor("===DISK IS FULL===", 30s);
  writer.stop = true;
  remote.join();
  ASSERT_TRUE(reported);
  ASSERT_TRUE(tmux_.waitForRow(25, "^PrtSc=prnt"));
  ASSERT_TRUE(line_.pty().send("still here\r\n"));
  EXPECT_TRUE(tmux_.waitFor("still here"));
  const std::string captured = fileText(line_.dir() / "LIMITED.TXT");
  EXPECT_EQ(captured.size(), limit);
  EXPECT_TRUE(captured == writer.sent.substr(0, captured.size()));
}

// What a killed run left is tidied at the next start: a screen-dump block cut short is
// taken off the file, and no temporary is left.
class NextStartE2e : public ProgramInTmux {};

TEST_F(NextStartE2e, TakesOffABlockCutShortAndTheTemporaries) {
  const fs::path dump = dir_ / "SCRNDUMP.QDX";
  const std::string earlier = "an earlier dump\r\n";
  constexpr std::size_t block = 3 << 20;
  std::mt19937 random(11);
  bool cut = false;
  for (int attempt = 0; attempt < 30 && !cut; ++attempt) {
    std::ofstream(dump, std::ios::binary | std::ios::trunc) << earlier;
    cut = killAppending(Disk(dir_), "SCRNDUMP.QDX", dump, block, random);
  }
  ASSERT_TRUE(cut) << "no kill cut a block";
  std::ofstream(dir_ / ".telvaro.def.~999999999.0") << "half a defaults file";
  startTerminal();
  const std::string file = fileText(dump);
  EXPECT_EQ(file.substr(0, earlier.size()), earlier);
  EXPECT_EQ((file.size() - earlier.size()) % block, 0u) << file.size();
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path().filename();
}

}  // namespace
}  // namespace telvaro::test

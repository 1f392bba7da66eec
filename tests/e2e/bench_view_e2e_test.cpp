// The bench views on the real binary in tmux, COM1: bound to a pty on which the test plays
// the remote: time stamps on the screen and in the capture, the hex view and its send-hex
// prompt, and the session log through a flood, on quiet, at a signal and on a full disk.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "support/bound_line.h"
#include "support/file_text.h"
#include "support/tmux.h"
#include "support/wait.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path binary = fs::path(TELVARO_BINARY_DIR) / "telvaro";
const std::string stamp = R"(\d\d:\d\d:\d\d\.\d\d\d )";

// Numbered lines of 72 columns, `bytes` of them at least.
std::string numberedLines(std::size_t bytes) {
  std::string data;
  for (long n = 0; data.size() < bytes; ++n) {
    std::string text = std::to_string(n) + " ";
    while (text.size() < 70) text += static_cast<char>('!' + (n + text.size()) % 94);
    data += text + "\r\n";
  }
  return data;
}

// The remote's side of a flood: the data as fast as the pty takes it (a full queue is not
// read, so the pty holds the writer back), reading what the program sends meanwhile.
// `untilStopped`: `data` over and over until `stop`, at most `perSecond` bytes a second, so
// that the flood is still under way whenever the test looks, however fast the machine.
struct Flood {
  std::string data;
  std::atomic<bool> done{false}, stop{false};
  std::atomic<std::size_t> sent{0};
  std::thread thread;

  Flood(PtyPair& pty, std::string bytes, bool untilStopped = false, double perSecond = 0)
      : data(std::move(bytes)) {
    thread = std::thread([this, &pty, untilStopped, perSecond] {
      std::string_view rest = data;
      std::size_t total = 0;
      const auto start = std::chrono::steady_clock::now();
      for (auto deadline = start + 120s; !stop && std::chrono::steady_clock::now() < deadline;) {
        if (rest.empty()) {
          if (!untilStopped) break;
          rest = data;
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const bool ahead = perSecond > 0 && static_cast<double>(total) > perSecond * elapsed;
        pollfd fd{pty.master(), static_cast<short>(POLLIN | (ahead ? 0 : POLLOUT)), 0};
        if (::poll(&fd, 1, ahead ? 5 : 20) <= 0) continue;
        if (fd.revents & POLLIN) {
          char got[64];
          [[maybe_unused]] ssize_t n = ::read(pty.master(), got, sizeof got);
        }
        if (!(fd.revents & POLLOUT)) continue;
        const ssize_t n =
            ::write(pty.master(), rest.data(), std::min<std::size_t>(rest.size(), 4096));
        if (n > 0) {
          rest.remove_prefix(static_cast<std::size_t>(n));
          total += static_cast<std::size_t>(n);
        }
        sent = total;
      }
      done = true;
    });
  }
  // What went out: `data`, repeated as it was.
  std::string sentBytes() const {
    std::string out;
    for (std::size_t n = sent; out.size() < n;) out += data.substr(0, n - out.size());
    return out;
  }
  ~Flood() {
    stop = true;
    thread.join();
  }
};

class BenchViewE2e : public ::testing::Test {
 protected:
  void start(const std::string& options = {}) {
    ASSERT_TRUE(fs::exists(binary)) << binary << " is not built";
    ASSERT_TRUE(line_.ok());
    ASSERT_TRUE(tmux_.start("exec " + binary.string() + " " + options, line_.dir()));
    ASSERT_TRUE(tmux_.waitForRow(25, "Hit any key to continue", 10s)) << tmux_.screen();
    tmux_.sendKeys({"Space"});
    ASSERT_TRUE(tmux_.waitForRow(1, "===Proceed ...", 10s)) << tmux_.screen();
    ASSERT_EQ(line_.lineText(patience, "F 3\r"), "F 3\r");  // the modem set-up
    // The title's box off the screen, so rows read as what arrived.
    tmux_.sendKeys({"M-c"});
    ASSERT_TRUE(eventually([&] { return tmux_.screen().find("MODEM IS ON") == std::string::npos; }))
        << tmux_.screen();
  }

  // Waits until some row reads as the whole of `pattern`, right blanks aside.
  bool waitForRowLike(const std::string& pattern, std::chrono::milliseconds limit = patience) {
    const std::regex row(pattern + " *");
    return eventually(
        [&] {
          for (const std::string& text : tmux_.capture())
            if (std::regex_match(text, row)) return true;
          return false;
        },
        limit);
  }

  void capture(std::string_view name, const std::string& text) {
    // The screen cleared first, so that an earlier capture's texts are gone.
    tmux_.sendKeys({"M-c"});
    ASSERT_TRUE(eventually([&] { return tmux_.screen().find("TERMINATED") == std::string::npos; }));
    tmux_.sendKeys({"M-r"});
    ASSERT_TRUE(tmux_.waitFor("   specification:")) << tmux_.screen();
    tmux_.sendText(name);
    tmux_.sendKeys({"Enter"});
    ASSERT_TRUE(tmux_.waitForRow(25, " Receiving ")) << tmux_.screen();
    ASSERT_TRUE(line_.pty().send(text));
    const std::string last = text.substr(0, text.size() - 2);
    ASSERT_TRUE(tmux_.waitFor(last.substr(last.rfind('\n') + 1))) << tmux_.screen();
    tmux_.sendKeys({"M-r"});
    ASSERT_TRUE(tmux_.waitFor("TERMINATED===")) << tmux_.screen();
  }

  fs::path onlyFileIn(const fs::path& directory) {
    fs::path found;
    for (const auto& entry : fs::directory_iterator(directory)) found = entry.path();
    return found;
  }

  BoundLine line_;
  Tmux tmux_;
};

TEST_F(BenchViewE2e, StampsCycleFromTheScreenToTheCaptureAndOff) {
  start();
  tmux_.sendKeys({"M-i"});
  ASSERT_TRUE(tmux_.waitFor("===TIMESTAMPS ON===")) << tmux_.screen();
  EXPECT_TRUE(tmux_.waitForRow(25, "t^PrtSc=prnt")) << tmux_.screen();
  ASSERT_TRUE(line_.pty().send("first line\r\nsecond"));
  EXPECT_TRUE(waitForRowLike(stamp + "first line")) << tmux_.screen();
  EXPECT_TRUE(waitForRowLike(stamp + "second")) << tmux_.screen();
  // The rest of a line has no stamp of its own; the next line has.
  ASSERT_TRUE(line_.pty().send(" half\r\nthird\r\n"));
  EXPECT_TRUE(waitForRowLike(stamp + "second half")) << tmux_.screen();
  EXPECT_TRUE(waitForRowLike(stamp + "third")) << tmux_.screen();
  // In dark grey, then the normal colours again.
  bool dim = false;
  for (const std::string& row : tmux_.capture(true))
    if (row.find("third") != std::string::npos)
      dim = std::regex_search(row, std::regex("\x1b\\[90m[^\x1b]*(\x1b\\[[0-9;]*m)*" + stamp +
                                              "\x1b\\[[0-9;]*m.*third"));
  EXPECT_TRUE(dim) << "the stamp is not dark grey";
  capture("plain.txt", "kept plain\r\n");
  EXPECT_EQ(fileText(line_.dir() / "PLAIN.TXT"), "kept plain\r\n");

  tmux_.sendKeys({"M-i"});
  ASSERT_TRUE(tmux_.waitFor("===TIMESTAMPS ON, IN THE CAPTURE TOO===")) << tmux_.screen();
  EXPECT_TRUE(tmux_.waitForRow(25, "T^PrtSc=prnt")) << tmux_.screen();
  capture("stamped.txt", "alpha\r\n\r\nbravo\r\n");
  EXPECT_TRUE(std::regex_match(fileText(line_.dir() / "STAMPED.TXT"),
                               std::regex(stamp + "alpha\r\n\r\n" + stamp + "bravo\r\n")))
      << fileText(line_.dir() / "STAMPED.TXT");

  tmux_.sendKeys({"M-i"});
  ASSERT_TRUE(tmux_.waitFor("===TIMESTAMPS OFF===")) << tmux_.screen();
  EXPECT_TRUE(tmux_.waitForRow(25, " ^PrtSc=prnt")) << tmux_.screen();
  ASSERT_TRUE(line_.pty().send("no stamp\r\n"));
  EXPECT_TRUE(waitForRowLike("no stamp")) << tmux_.screen();
}

TEST_F(BenchViewE2e, HexViewShowsRowsAndSendsWhatIsTypedAsHex) {
  start();
  tmux_.sendKeys({"M-n"});
  ASSERT_TRUE(tmux_.waitFor("===HEX VIEW ON===")) << tmux_.screen();
  ASSERT_TRUE(line_.pty().send("\x1b[A hello, world\r\n\x01\x7f"));
  EXPECT_TRUE(
      tmux_.waitFor("00000000  1b 5b 41 20 68 65 6c 6c  6f 2c 20 77 6f 72 6c 64  "
                    "\u2190[A hello, world"))
      << tmux_.screen();
  const std::string partial = "00000010  0d 0a 01 7f";
  ASSERT_TRUE(tmux_.waitFor(partial)) << tmux_.screen();
  // The row being filled goes on where it is.
  ASSERT_TRUE(line_.pty().send("ok"));
  EXPECT_TRUE(
      tmux_.waitFor(partial + " 6f 6b" + std::string(33, ' ') + "\u266a\u25d9\u263a\u2302ok"))
      << tmux_.screen();
  EXPECT_EQ(tmux_.screen().find(partial + "    "), std::string::npos) << tmux_.screen();

  tmux_.sendKeys({"M-n"});
  ASSERT_TRUE(tmux_.waitForRow(25, "send hex:")) << tmux_.screen();
  tmux_.sendText("1b 5b41 0x0d");
  tmux_.sendKeys({"Enter"});
  EXPECT_EQ(line_.lineText(patience, "\x1b[A\r"), "\x1b[A\r");
  EXPECT_TRUE(tmux_.waitForRow(25, " ^PrtSc=prnt")) << tmux_.screen();

  tmux_.sendKeys({"M-n"});
  ASSERT_TRUE(tmux_.waitForRow(25, "send hex:")) << tmux_.screen();
  tmux_.sendText("1b zz");
  tmux_.sendKeys({"Enter"});
  EXPECT_TRUE(tmux_.waitForRow(25, "*** not hex pairs: 1b zz")) << tmux_.screen();

  // An empty answer ends the view; text is text again.
  tmux_.sendKeys({"M-n"});
  ASSERT_TRUE(tmux_.waitForRow(25, "send hex:")) << tmux_.screen();
  tmux_.sendKeys({"Enter"});
  ASSERT_TRUE(tmux_.waitFor("===HEX VIEW OFF===")) << tmux_.screen();
  ASSERT_TRUE(line_.pty().send("text again\r\n"));
  EXPECT_TRUE(waitForRowLike("text again")) << tmux_.screen();
  EXPECT_EQ(line_.lineText(200ms), "") << "nothing else was sent";
}

TEST_F(BenchViewE2e, TheCommandLineStartsTheViews) {
  start("--timestamps=capture --hex");
  EXPECT_TRUE(tmux_.waitForRow(25, "T^PrtSc=prnt")) << tmux_.screen();
  ASSERT_TRUE(line_.pty().send("hi\r\n"));
  EXPECT_TRUE(tmux_.waitFor("00000000  68 69 0d 0a")) << tmux_.screen();
  // Alt-I goes on from the mode the command line set.
  tmux_.sendKeys({"M-i"});
  EXPECT_TRUE(tmux_.waitFor("===TIMESTAMPS OFF===")) << tmux_.screen();
}

// The views switched on and off in the middle of a flood: the log has every byte, in
// order, written once the line is quiet, with the program still running.
TEST_F(BenchViewE2e, LogKeepsEveryByteOfAFloodWhileTheViewsChange) {
  fs::create_directory(line_.dir() / "logs");
  start("--log logs");
  ASSERT_FALSE(onlyFileIn(line_.dir() / "logs").empty());
  const fs::path log = onlyFileIn(line_.dir() / "logs");
  EXPECT_TRUE(std::regex_match(log.filename().string(), std::regex(R"(telvaro-\d{8}-\d{6}\.log)")))
      << log;
  const std::string data = numberedLines(1 << 20);
  std::string sent;
  {
    Flood flood(line_.pty(), data, true, 2 << 20);
    ASSERT_TRUE(eventually([&] { return flood.sent > (64u << 10); }, 30s));
    // What each key did is waited for where it stays on screen: messages scroll away.
    tmux_.sendKeys({"M-n"});
    ASSERT_TRUE(waitForRowLike("[0-9a-f]{8}  [0-9a-f]{2} .*", 30s)) << tmux_.screen();
    tmux_.sendKeys({"M-i"});
    ASSERT_TRUE(tmux_.waitForRow(25, "t^PrtSc=prnt", 30s)) << tmux_.screen();
    tmux_.sendKeys({"M-n"});
    ASSERT_TRUE(tmux_.waitForRow(25, "send hex:", 30s)) << tmux_.screen();
    tmux_.sendKeys({"Enter"});
    ASSERT_TRUE(tmux_.waitForRow(25, "t^PrtSc=prnt", 30s)) << tmux_.screen();
    tmux_.sendKeys({"M-n"});
    flood.stop = true;
    ASSERT_TRUE(eventually([&] { return flood.done.load(); }, 120s));
    sent = flood.sentBytes();
    EXPECT_TRUE(eventually([&] { return fileText(log) == sent; }, 30s))
        << fileText(log).size() << " of " << sent.size() << " bytes logged";
  }
  // Alt-G stops it, and starts a new one beside it.
  tmux_.sendKeys({"M-g"});
  ASSERT_TRUE(tmux_.waitFor("===LOG OFF=== logs/" + log.filename().string())) << tmux_.screen();
  tmux_.sendKeys({"M-n"});
  ASSERT_TRUE(tmux_.waitForRow(25, "send hex:")) << tmux_.screen();
  tmux_.sendKeys({"Enter"});
  ASSERT_TRUE(tmux_.waitFor("===HEX VIEW OFF===")) << tmux_.screen();
  ASSERT_TRUE(line_.pty().send("not logged\r\n"));
  ASSERT_TRUE(waitForRowLike(stamp + "not logged")) << tmux_.screen();
  tmux_.sendKeys({"M-g"});
  ASSERT_TRUE(tmux_.waitFor("===LOG ON=== logs/telvaro-")) << tmux_.screen();
  ASSERT_TRUE(line_.pty().send("later\r\n"));
  EXPECT_TRUE(eventually([&] {
    for (const auto& entry : fs::directory_iterator(line_.dir() / "logs"))
      if (entry.path() != log && fileText(entry.path()) == "later\r\n") return true;
    return false;
  })) << tmux_.screen();
  EXPECT_TRUE(fileText(log) == sent) << "the stopped log changed";
}

TEST_F(BenchViewE2e, LogWithTimesIsWrittenOnQuietAndWholeAtASignal) {
  start("--log-time --log=session.log");
  ASSERT_TRUE(line_.pty().send("one\r\ntwo\r"));
  const fs::path log = line_.dir() / "session.log";
  EXPECT_TRUE(eventually([&] {
    return std::regex_match(fileText(log), std::regex(stamp + "one\r\n" + stamp + "two\r"));
  })) << fileText(log);

  // Ended by a signal in the middle of a flood: what the program held is in the log.
  const std::string before = fileText(log);
  Flood flood(line_.pty(), "\n" + numberedLines(4 << 20));
  ASSERT_TRUE(eventually([&] { return flood.sent > (512u << 10); }, 60s));
  const pid_t pid = std::stoi(tmux_.paneFormat("#{pane_pid}"));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; }, 10s));
  flood.stop = true;
  // Every line stamped and in order; the last may be cut short by the end.
  std::string logged = fileText(log).substr(before.size());
  ASSERT_EQ(logged.substr(0, 1), "\n");
  logged.erase(0, 1);
  std::string unstamped;
  for (std::size_t at = 0; at < logged.size();) {
    std::size_t end = logged.find("\r\n", at);
    end = end == std::string::npos ? logged.size() : end + 2;
    const std::string line = logged.substr(at, end - at);
    ASSERT_TRUE(std::regex_match(line.substr(0, 13), std::regex(stamp))) << line;
    unstamped += line.substr(13);
    at = end;
  }
  const std::string sent = flood.data.substr(1);
  EXPECT_TRUE(sent.substr(0, unstamped.size()) == unstamped)
      << "the log differs from what was sent";
  // What the pty and the queue held back is short of a quarter of a MiB.
  EXPECT_GT(unstamped.size(), 256u << 10);
}

TEST_F(BenchViewE2e, AFullDiskStopsTheLogWithOneReport) {
  start("--log /dev/full");
  ASSERT_TRUE(line_.pty().send("to a full disk\r\n"));
  ASSERT_TRUE(tmux_.waitForRow(25, "LOG STOPPED - No space left on device: /dev/full"))
      << tmux_.screen();
  tmux_.sendKeys({"M-c"});
  ASSERT_TRUE(tmux_.waitForRow(25, " ^PrtSc=prnt")) << tmux_.screen();
  ASSERT_TRUE(line_.pty().send("still here\r\n"));
  EXPECT_TRUE(tmux_.waitFor("still here")) << tmux_.screen();
  EXPECT_EQ(tmux_.screen().find("LOG STOPPED"), std::string::npos) << tmux_.screen();
  // The log has stopped: Alt-G starts a new one.
  tmux_.sendKeys({"M-g"});
  EXPECT_TRUE(tmux_.waitFor("===LOG ON=== /dev/full")) << tmux_.screen();
}

TEST_F(BenchViewE2e, ALogThatCannotBeOpenedStartsNothing) {
  ASSERT_TRUE(line_.ok());
  ASSERT_TRUE(tmux_.start(binary.string() + " --log no/such/dir/x.log; echo status=$?; sleep 60",
                          line_.dir()));
  EXPECT_TRUE(tmux_.waitFor("status=1")) << tmux_.screen();
  EXPECT_TRUE(tmux_.waitFor("telvaro: cannot open the session log no/such/dir/x.log: No such"))
      << tmux_.screen();
}

}  // namespace
}  // namespace telvaro::test

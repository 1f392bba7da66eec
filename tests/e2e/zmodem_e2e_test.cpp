// ZMODEM on the real binary in tmux: Alt-R and Alt-T with "=Z" against lrzsz's sz and rz
// on a bound line; a receive cancelled with Alt-R keeps its part hidden, and the next sz
// of the same file resumes it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/demo_host_process.h"
#include "settings/settings.h"
#include "support/child_process.h"
#include "support/lrzsz.h"
#include "support/pty.h"
#include "support/program_in_tmux.h"
#include "support/scenario.h"
#include "support/tmux.h"
#include "support/xmodem_driver.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto patience = 30s;

// The program in a directory of its own, 8 data bits, messages off, COM1: bound to `com1`
// (none: the network modem).
class Terminal {
 public:
  bool start(const std::string& com1, const std::string& arguments = " --zmodem-auto") {
    DefaultsTable table = builtInDefaults();
    table.value[setting::parity] = "N";
    table.value[setting::dataBits] = "8";
    table.value[setting::messages] = "N";
    dir.write("telvaro.def", formatDefaultsFile(table));
    if (!com1.empty()) {
      fs::create_directory(dir / "dosdevices");
      fs::create_symlink(com1, dir / "dosdevices" / "com1");
    }
    return tmux.start("exec " + programBinary().string() + arguments, dir.path()) &&
           tmux.waitForRow(25, "Hit any key to continue", patience) &&
           (tmux.sendKeys({"Space"}), tmux.waitForRow(1, "===Proceed ...", patience));
  }
  void typeLine(const std::string& text) {
    tmux.sendText(text);
    tmux.sendKeys({"Enter"});
  }
  void command(const std::string& key, const std::string& answer) {
    tmux.sendKeys({key});
    ASSERT_TRUE(tmux.waitFor("   specification:", patience)) << screen();
    tmux.sendText(answer);
    tmux.sendKeys({"Enter"});
  }
  std::string screen() {
    std::string text;
    for (const std::string& row : tmux.capture()) text += row + "\n";
    return text;
  }
  std::vector<std::string> hidden() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename().string().starts_with("."))
        names.push_back(entry.path().filename().string());
    return names;
  }
  TempDir dir;
  Tmux tmux;
};

TEST(ZmodemProgramWithLrzsz, ReceivesABatchFromSzIntoTheDriveSkippingNamesDosHasNot) {
  LrzszPeer peer;
  Terminal t;
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(t.start(peer.linePath())) << t.screen();
  const std::string big = randomBytes(1 << 20, 21), small = randomBytes(1025, 22);
  peer.write("News.txt", small);
  peer.write("Big Data.bin", "refused");
  peer.write("big.bin", big);
  peer.write("empty", "");
  t.dir.write("EMPTY", "an earlier file");
  t.command("M-r", "a:=z");
  ASSERT_TRUE(t.tmux.waitFor("***Holding for Start...", patience)) << t.screen();
  peer.run({"sz", "News.txt", "Big Data.bin", "big.bin", "empty"});
  ASSERT_TRUE(t.tmux.waitFor("===RECEIPT OF FILE A: TERMINATED===", patience)) << t.screen();
  EXPECT_EQ(peer.wait(patience), 0) << peer.log();
  const std::string screen = t.screen();
  EXPECT_NE(screen.find("***End of Batch - 3 file(s)"), std::string::npos) << screen;
  EXPECT_NE(screen.find("skipped: Big Data.bin"), std::string::npos) << screen;
  EXPECT_TRUE(t.dir.read("NEWS.TXT") == small);
  EXPECT_TRUE(t.dir.read("BIG.BIN") == big);
  EXPECT_EQ(t.dir.read("EMPTY"), "an earlier file");
  EXPECT_EQ(t.dir.read("EMPTY1"), "");
  EXPECT_TRUE(t.hidden().empty());
  // The file keeps the sender's time.
  const auto seconds = [](const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
  };
  EXPECT_EQ(seconds(t.dir / "BIG.BIN"), seconds(peer.work() / "big.bin"));
}

TEST(ZmodemProgramWithLrzsz, SendsEveryFileAWildCardMatchesToRz) {
  LrzszPeer peer;
  Terminal t;
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(t.start(peer.linePath())) << t.screen();
  const std::string one = randomBytes(70000, 31), two = randomBytes(1, 32);
  t.dir.write("ONE.DAT", one);
  t.dir.write("TWO.DAT", two);
  t.dir.write("OTHER.TXT", "not sent");
  t.command("M-t", "*.dat=z");
  ASSERT_TRUE(t.tmux.waitFor("***Holding for Start...", patience)) << t.screen();
  peer.run({"rz"});
  ASSERT_TRUE(t.tmux.waitFor("===END OF FILE  A:*.DAT===", patience)) << t.screen();
  EXPECT_EQ(peer.wait(patience), 0) << peer.log();
  EXPECT_NE(t.screen().find("***End of Batch - 2 file(s)"), std::string::npos) << t.screen();
  EXPECT_TRUE(peer.file("one.dat") == one);
  EXPECT_TRUE(peer.file("two.dat") == two);
  EXPECT_FALSE(peer.exists("other.txt"));
}

// The program's tty set for software flow control under it (IXON and IXOFF, as a port
// shared with a getty that uses it): the kernel takes every bare XON and XOFF that
// arrives, and an XOFF would stop what the program sends. A file made of little else
// goes both ways whole, since both ends send them escaped.
TEST(ZmodemProgramWithLrzsz, DataFullOfXonXoffCrossesATtyWithSoftwareFlowControl) {
  std::string data = randomBytes(60000, 33);
  const char flow[] = {'\x11', '\x13', '\x91', '\x93'};
  for (std::size_t i = 0; i < data.size(); i += 2) data[i] = flow[(i / 2 + i / 7) % 4];
  LrzszPeer peer;
  Terminal t;
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(t.start(peer.linePath(), "")) << t.screen();
  {
    const int tty = ::open(peer.linePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(tty, 0);
    termios mode{};
    ASSERT_EQ(::tcgetattr(tty, &mode), 0);
    mode.c_iflag |= IXON | IXOFF;
    ASSERT_EQ(::tcsetattr(tty, TCSANOW, &mode), 0);
    ::close(tty);
  }
  // The flow control is in force: of what the far end sends, the XOFF and XON never
  // reach the screen.
  peer.run({"printf", "flow\\023:\\021on"});
  ASSERT_TRUE(t.tmux.waitFor("flow:on", patience)) << t.screen();
  ASSERT_EQ(peer.wait(patience), 0);

  t.dir.write("FLOW.DAT", data);
  t.command("M-t", "flow.dat=z");
  ASSERT_TRUE(t.tmux.waitFor("***Holding for Start...", patience)) << t.screen();
  peer.run({"rz"});
  ASSERT_TRUE(t.tmux.waitFor("===END OF FILE  A:FLOW.DAT===", patience)) << t.screen();
  EXPECT_EQ(peer.wait(patience), 0) << peer.log();
  EXPECT_TRUE(peer.exists("flow.dat") && peer.file("flow.dat") == data);

  peer.write("back.dat", data);
  t.command("M-r", "a:=z");
  ASSERT_TRUE(t.tmux.waitFor("***Holding for Start...", patience)) << t.screen();
  peer.run({"sz", "back.dat"});
  ASSERT_TRUE(t.tmux.waitFor("===RECEIPT OF FILE A: TERMINATED===", patience)) << t.screen();
  EXPECT_EQ(peer.wait(patience), 0) << peer.log();
  EXPECT_TRUE(t.dir.read("BACK.DAT") == data);
}

// Alt-R in mid-file: the sender hears the cancel, the part stays hidden (no half file
// under the name), row 25 has shown the progress; the next sz resumes at the part's end.
TEST(ZmodemProgramWithLrzsz, CancelKeepsThePartHiddenAndTheNextRunResumesIt) {
  const std::string data = randomBytes(200000, 41);
  Terminal t;
  LrzszPeer peer({"--rate", "40000"});
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(t.start(peer.linePath())) << t.screen();
  peer.write("file.bin", data);
  t.command("M-r", "a:=z");
  ASSERT_TRUE(t.tmux.waitFor("***Holding for Start...", patience)) << t.screen();
  peer.run({"sz", "file.bin"});
  ASSERT_TRUE(t.tmux.waitForRow(25, "of 200000 bytes", patience)) << t.screen();
  ASSERT_TRUE(t.tmux.waitForRow(25, "B/s", patience)) << t.screen();
  t.tmux.sendKeys({"M-r"});
  ASSERT_TRUE(t.tmux.waitFor("===RECEIPT OF FILE A: TERMINATED===", patience)) << t.screen();
  EXPECT_NE(peer.wait(patience), 0) << peer.log();
  EXPECT_NE(t.screen().find("***Cancelled by Receiver"), std::string::npos) << t.screen();
  EXPECT_NE(t.screen().find("kept for a resume"), std::string::npos) << t.screen();
  EXPECT_FALSE(fs::exists(t.dir / "FILE.BIN"));
  ASSERT_EQ(t.hidden().size(), 1u);

  // This time the sender's start alone begins the receive.
  peer.run({"sz", "file.bin"});
  ASSERT_TRUE(t.tmux.waitFor("***End of Batch - 1 file(s)", patience)) << t.screen();
  EXPECT_EQ(peer.wait(patience), 0) << peer.log();
  EXPECT_NE(t.screen().find("***Resuming at byte"), std::string::npos) << t.screen();
  EXPECT_TRUE(t.dir.read("FILE.BIN") == data);
  EXPECT_TRUE(t.hidden().empty());
}

// The line cut in mid-file: the far end's pty goes away under sz's stream (the proxy
// stopped, its master closed). The receive ends at once rather than after its header
// waits, with no half file under the file's name, and the part kept hidden beside it.
// On a new line (COM1: linked anew) the next sz resumes the part and the file is whole.
TEST(ZmodemProgramWithLrzsz, ACutLineEndsTheReceiveAtOnceAndANewLineResumesIt) {
  const std::string data = randomBytes(400000, 42);
  PtyPair near;
  ASSERT_TRUE(near.ok());
  UniqueFd hold = openRaw(near.slavePath());
  LrzszSocket socket;
  TempDir far;
  far.write("file.bin", data);
  ChildLaunch launch;
  launch.argv = {std::string(TELVARO_BINARY_DIR) + "/line_proxy", "--limit", "60", "--rate",
                 "40000"};
  launch.fds = {{3, near.master()}, {4, socket.line.get()}};
  std::optional<ChildProcess> proxy(std::in_place, launch);
  Terminal t;
  ASSERT_TRUE(t.start(near.slavePath())) << t.screen();
  t.command("M-r", "a:=z");
  ASSERT_TRUE(t.tmux.waitFor("***Holding for Start...", patience)) << t.screen();
  auto sz = startLrzsz({"sz", "file.bin"}, socket, far.path(), far.path() / "sz.log");
  ASSERT_TRUE(t.tmux.waitForRow(25, "of 400000 bytes", patience)) << t.screen();
  const auto cut = std::chrono::steady_clock::now();
  proxy->stop(2s);
  hold.reset();
  near.closeMaster();
  ASSERT_TRUE(t.tmux.waitFor("===RECEIPT OF FILE A: TERMINATED===", patience)) << t.screen();
  EXPECT_LT(std::chrono::steady_clock::now() - cut, 8s) << "not the header waits";
  sz->stop(2s);
  EXPECT_NE(t.screen().find("kept for a resume"), std::string::npos) << t.screen();
  EXPECT_FALSE(fs::exists(t.dir / "FILE.BIN")) << "a half file under its own name";
  const std::vector<std::string> hidden = t.hidden();
  ASSERT_EQ(hidden.size(), 1u);
  const std::string part = t.dir.read(hidden[0]);
  EXPECT_GT(part.size(), 0u);
  EXPECT_LT(part.size(), data.size());
  EXPECT_TRUE(part == data.substr(0, part.size())) << "not a prefix of the file";

  LrzszPeer peer;
  ASSERT_TRUE(peer.ok());
  const fs::path link = t.dir / "dosdevices" / "com1", fresh = t.dir / "dosdevices" / "new";
  fs::create_symlink(peer.linePath(), fresh);
  fs::rename(fresh, link);
  ASSERT_TRUE(t.tmux.waitForRow(25, "LINE BACK", patience)) << t.screen();
  peer.write("file.bin", data);
  peer.run({"sz", "file.bin"});
  ASSERT_TRUE(t.tmux.waitFor("***End of Batch - 1 file(s)", patience)) << t.screen();
  EXPECT_EQ(peer.wait(patience), 0) << peer.log();
  EXPECT_NE(t.screen().find("***Resuming at byte " + std::to_string(part.size())),
            std::string::npos)
      << t.screen();
  EXPECT_TRUE(t.dir.read("FILE.BIN") == data);
  EXPECT_TRUE(t.hidden().empty());
}

// sz on the host, nothing typed here: the file arrives in the logged drive, and the
// header that started it never shows.
TEST(ZmodemProgramAutoStart, SzOnTheHostStartsTheReceive) {
  LrzszPeer peer;
  Terminal t;
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(t.start(peer.linePath())) << t.screen();
  const std::string data = randomBytes(50000, 51);
  peer.write("arrives.bin", data);
  peer.run({"sz", "arrives.bin"});
  ASSERT_TRUE(t.tmux.waitFor("===RECEIPT OF FILE A: TERMINATED===", patience)) << t.screen();
  EXPECT_EQ(peer.wait(patience), 0) << peer.log();
  const std::string screen = t.screen();
  EXPECT_NE(screen.find("===RECEIVE A FILE==="), std::string::npos) << screen;
  EXPECT_NE(screen.find("***End of Batch - 1 file(s)"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("B00000000000000"), std::string::npos) << screen;
  EXPECT_TRUE(t.dir.read("ARRIVES.BIN") == data);
}

// rz on the host: the transmit prompt, where a plain name goes by ZMODEM.
TEST(ZmodemProgramAutoStart, RzOnTheHostOffersTheSend) {
  LrzszPeer peer;
  Terminal t;
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(t.start(peer.linePath())) << t.screen();
  const std::string data = randomBytes(3000, 52);
  t.dir.write("GOES.DAT", data);
  peer.run({"rz"});
  ASSERT_TRUE(t.tmux.waitFor("***The remote waits for a file by ZMODEM", patience)) << t.screen();
  ASSERT_TRUE(t.tmux.waitFor("   specification:", patience)) << t.screen();
  t.tmux.sendText("goes.dat");
  t.tmux.sendKeys({"Enter"});
  ASSERT_TRUE(t.tmux.waitFor("===END OF FILE  A:GOES.DAT===", patience)) << t.screen();
  EXPECT_EQ(peer.wait(patience), 0) << peer.log();
  EXPECT_TRUE(peer.file("goes.dat") == data);
}

// Off, as it starts or turned off by Alt-U: the start shows as text, as it always did.
class ZmodemAutoStartOff : public ::testing::TestWithParam<bool> {};

TEST_P(ZmodemAutoStartOff, ShowsTheStartAsText) {
  const bool byKey = GetParam();
  LrzszPeer peer;
  Terminal t;
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(t.start(peer.linePath(), byKey ? " --zmodem-auto" : "")) << t.screen();
  if (byKey) {
    t.tmux.sendKeys({"M-u"});
    ASSERT_TRUE(t.tmux.waitFor("===ZMODEM AUTO-START OFF===", patience)) << t.screen();
  }
  peer.write("stays.bin", "x");
  peer.run({"sz", "stays.bin"});
  ASSERT_TRUE(t.tmux.waitFor("B00000000000000", patience)) << t.screen();
  EXPECT_EQ(t.screen().find("===RECEIVE A FILE==="), std::string::npos) << t.screen();
  peer.terminate();
  peer.wait(patience);
  EXPECT_FALSE(fs::exists(t.dir / "STAYS.BIN"));
}

INSTANTIATE_TEST_SUITE_P(Ways, ZmodemAutoStartOff, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "AltU" : "AsItStarts"; });

// The demo host's sz and rz over the network modem, telnet and raw TCP, with runs of 0xFF,
// CR LF, CR NUL and CR after "@" in the data: the download starts itself, and rz there
// offers the send.
class ZmodemOverTheModem : public ::testing::TestWithParam<bool> {
 protected:
  static std::string awkward() {
    std::string d = randomBytes(40000, 61);
    d += std::string(700, '\xff') + "\r\n\r\n" + std::string("\r\0\r\0@\r@\r\xc0\x8d", 12);
    d += randomBytes(5000, 62) + std::string(3, '\xff');
    return d;
  }
  void SetUp() override {
    host.write("offered.bin", data);
    std::vector<std::string> options = {"--file", (host / "offered.bin").string(), "--upload",
                                        (host / "upload.bin").string()};
    if (GetParam()) options.push_back("--raw");
    const std::vector<std::string> more = hostOptions();
    options.insert(options.end(), more.begin(), more.end());
    demo.emplace(options);
    ASSERT_GT(demo->port(), 0);
    ASSERT_TRUE(t.start({})) << t.screen();
    t.typeLine((GetParam() ? "ATDP 127.0.0.1:" : "ATDT 127.0.0.1:") + std::to_string(demo->port()));
    ASSERT_TRUE(t.tmux.waitFor("Commands: help, send, receive, bye.", patience)) << t.screen();
  }
  virtual std::vector<std::string> hostOptions() const { return {}; }
  void hangUp() {
    ASSERT_TRUE(t.tmux.waitFor("Transfer complete.", patience)) << t.screen();
    t.typeLine("bye");
    EXPECT_TRUE(t.tmux.waitFor("NO CARRIER", patience)) << t.screen();
  }
  const std::string data = awkward();
  TempDir host;
  std::optional<loopback::DemoHost> demo;
  Terminal t;
};

TEST_P(ZmodemOverTheModem, TheHostsSzArrivesByItself) {
  t.typeLine("sz");
  ASSERT_TRUE(t.tmux.waitFor("===RECEIPT OF FILE A: TERMINATED===", patience)) << t.screen();
  EXPECT_NE(t.screen().find("***End of Batch - 1 file(s)"), std::string::npos) << t.screen();
  EXPECT_TRUE(t.dir.read("OFFERED.BIN") == data);
  hangUp();
}

TEST_P(ZmodemOverTheModem, TheHostsRzTakesTheFileOffered) {
  t.dir.write("OUT.BIN", data);
  t.typeLine("rz");
  ASSERT_TRUE(t.tmux.waitFor("***The remote waits for a file by ZMODEM", patience)) << t.screen();
  ASSERT_TRUE(t.tmux.waitFor("   specification:", patience)) << t.screen();
  t.typeLine("out.bin");
  ASSERT_TRUE(t.tmux.waitFor("===END OF FILE  A:OUT.BIN===", patience)) << t.screen();
  hangUp();
  EXPECT_TRUE(host.read("out.bin") == data);
}

INSTANTIATE_TEST_SUITE_P(Ways, ZmodemOverTheModem, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "raw" : "telnet"; });

// The same host with zmodem.js (under Node) in place of lrzsz: it plays a terminal's part
// and waits to be started, so the transfers here start with Alt-R and Alt-T. Skipped
// without Node or the package (npm ci in tools/zmodemjs).
class ZmodemJsOverTheModem : public ZmodemOverTheModem {
 protected:
  static fs::path script() { return fs::path(TELVARO_SOURCE_DIR) / "tools/zmodemjs/peer.js"; }
  static bool there() {
    return std::system("node --version >/dev/null 2>&1") == 0 &&
           fs::exists(fs::path(TELVARO_SOURCE_DIR) / "tools/zmodemjs/node_modules/zmodem.js");
  }
  void SetUp() override {
    if (!there()) GTEST_SKIP() << "zmodem.js is not installed (npm ci in tools/zmodemjs)";
    ZmodemOverTheModem::SetUp();
  }
  std::vector<std::string> hostOptions() const override { return {"--zmodem-peer", script()}; }
};

TEST_P(ZmodemJsOverTheModem, ItsSendArrives) {
  t.typeLine("sz");
  ASSERT_TRUE(t.tmux.waitFor("with ZMODEM.", patience)) << t.screen();
  t.command("M-r", "a:=z");
  ASSERT_TRUE(t.tmux.waitFor("===RECEIPT OF FILE A: TERMINATED===", patience)) << t.screen();
  EXPECT_NE(t.screen().find("***End of Batch - 1 file(s)"), std::string::npos) << t.screen();
  EXPECT_TRUE(t.dir.read("OFFERED.BIN") == data);
  hangUp();
}

TEST_P(ZmodemJsOverTheModem, ItTakesTheFileSent) {
  t.dir.write("OUT.BIN", data);
  t.typeLine("rz");
  ASSERT_TRUE(t.tmux.waitFor("Receiving with ZMODEM.", patience)) << t.screen();
  t.command("M-t", "out.bin=z");
  ASSERT_TRUE(t.tmux.waitFor("===END OF FILE  A:OUT.BIN===", patience)) << t.screen();
  hangUp();
  EXPECT_TRUE(host.read("out.bin") == data);
}

INSTANTIATE_TEST_SUITE_P(Ways, ZmodemJsOverTheModem, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "raw" : "telnet"; });

}  // namespace
}  // namespace telvaro::test

// XMODEM on the real binary in tmux: Alt-R and Alt-T with "=X" against lrzsz on a bound
// line (a cancel from either side seen by the other as one), two copies of the program
// talking to each other over a line between two ptys, and the demo host over the built-in
// network modem, telnet and raw TCP, on loopback.
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "console/console.h"
#include "e2e/demo_host_process.h"
#include "platform/posix_fd.h"
#include "settings/settings.h"
#include "support/child_process.h"
#include "support/file_text.h"
#include "support/lrzsz.h"
#include "support/peer_line.h"
#include "support/program_in_tmux.h"
#include "support/pty.h"
#include "support/scenario.h"
#include "support/tmux.h"
#include "support/xmodem_driver.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every wait for the screen or a peer: generous, the machine may be loaded.
constexpr auto patience = 30s;

// The program in a working directory of its own, on 8 data bits with messages off, its
// COM1: bound to `com1` (none: the network modem).
class Terminal {
 public:
  // `firstStart`: no telvaro.def, so the built-in defaults (7 data bits) as a newcomer has.
  bool start(const std::string& com1 = {}, bool firstStart = false) {
    DefaultsTable table = builtInDefaults();
    table.value[setting::parity] = "N";
    table.value[setting::dataBits] = "8";
    table.value[setting::messages] = "N";
    if (!firstStart) dir.write("telvaro.def", formatDefaultsFile(table));
    if (!com1.empty()) {
      fs::create_directory(dir / "dosdevices");
      fs::create_symlink(com1, dir / "dosdevices" / "com1");
    }
    return tmux.start("exec " + programBinary().string(), dir.path()) &&
           tmux.waitForRow(25, "Hit any key to continue", patience) &&
           (tmux.sendKeys({"Space"}), tmux.waitForRow(1, "===Proceed ...", patience));
  }
  // A file command (M-r, M-t) answered with `answer`.
  void command(const std::string& key, const std::string& answer) {
    tmux.sendKeys({key});
    ASSERT_TRUE(tmux.waitFor("   specification:", patience)) << screen();
    tmux.sendText(answer);
    tmux.sendKeys({"Enter"});
  }
  void typeLine(const std::string& text) {
    tmux.sendText(text);
    tmux.sendKeys({"Enter"});
  }
  std::string screen() {
    std::string text;
    for (const std::string& row : tmux.capture()) text += row + "\n";
    return text;
  }

  TempDir dir;
  Tmux tmux;
};

const std::string data = randomBytes(33000, 11);  // past block 255: numbers wrap

// Hidden files left in `dir` (the temporary of a receive).
int hiddenFiles(const fs::path& dir) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    n += entry.path().filename().string().starts_with(".");
  return n;
}

// A line to a pty master `far` through tools/line_proxy at `rate` bytes a second (0: as
// fast as the ptys go): the program opens slavePath(), held open and raw here so that it
// never reads as hung up.
struct ProxiedLine {
  ProxiedLine(int far, double rate) : hold(openRaw(near.slavePath())) {
    ChildLaunch launch;
    launch.argv = {std::string(TELVARO_BINARY_DIR) + "/line_proxy", "--limit", "60"};
    if (rate > 0) launch.argv.insert(launch.argv.end(), {"--rate", std::to_string(rate)});
    launch.fds = {{3, near.master()}, {4, far}};
    proxy.emplace(launch);
  }
  const std::string& slavePath() const { return near.slavePath(); }
  PtyPair near;
  UniqueFd hold;
  std::optional<ChildProcess> proxy;
};

TEST(XmodemProgramWithLrzsz, ReceivesFromSx) {
  LrzszPeer peer;
  Terminal t;
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(t.start(peer.linePath())) << t.screen();
  t.dir.write("IN.BIN", "an earlier file");
  peer.send("data.bin", data);
  t.command("M-r", "in.bin=x");
  ASSERT_TRUE(t.tmux.waitFor("===RECEIPT OF FILE A:IN.BIN TERMINATED===", patience)) << t.screen();
  EXPECT_NE(t.screen().find("***End of File - verified"), std::string::npos) << t.screen();
  EXPECT_EQ(peer.wait(patience), 0) << peer.log();
  EXPECT_TRUE(t.dir.read("IN.BIN") == paddedWith(data, '\x1A'));
}

// A YMODEM sender's block 0 (the file's name and length) comes where block 1 is expected:
// the number before it, so a repeat, acknowledged and not written, and the file follows.
TEST(XmodemProgramWithLrzsz, ReceivesFromSbSkippingItsBlockZero) {
  LrzszPeer peer;
  Terminal t;
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(t.start(peer.linePath())) << t.screen();
  const std::string small = data.substr(0, 1000);
  peer.sendBatch("data.bin", small);
  t.command("M-r", "in.bin=x");
  ASSERT_TRUE(t.tmux.waitFor("===RECEIPT OF FILE A:IN.BIN TERMINATED===", patience)) << t.screen();
  const std::string screen = t.screen();
  EXPECT_NE(screen.find("**Requesting Next Block"), std::string::npos) << screen;
  EXPECT_NE(screen.find("***End of File - verified"), std::string::npos) << screen;
  EXPECT_TRUE(t.dir.read("IN.BIN") == paddedWith(small, '\x1A')) << peer.log();
}

TEST(XmodemProgramWithLrzsz, SendsToRx) {
  LrzszPeer peer;
  ASSERT_TRUE(peer.ok());
  Terminal t;
  ASSERT_TRUE(t.start(peer.linePath())) << t.screen();
  t.dir.write("DATA.BIN", data);
  t.command("M-t", "data.bin=x");
  ASSERT_TRUE(t.tmux.waitFor("***Holding for Start...", patience)) << t.screen();
  const std::string row25 = t.tmux.row(25);
  EXPECT_NE(row25.find("(ALT-T to terminate)  # of blocks:"), std::string::npos) << row25;
  EXPECT_TRUE(row25.ends_with(" 258")) << row25;
  peer.receive("out.bin");
  ASSERT_TRUE(t.tmux.waitFor("===END OF FILE  A:DATA.BIN===", patience)) << t.screen();
  EXPECT_EQ(peer.wait(patience), 0) << peer.log();
  EXPECT_TRUE(peer.file("out.bin") == paddedWith(data, '\0'));
}

// --- the rest of the family against lrzsz: "=C", "=K" and "=Y" each way ---

std::int64_t modifiedOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtim.tv_sec) : -1;
}

// sx (the CRC form, asked for with "C") and sx -k (1K blocks) to Alt-R with =C and =K.
TEST(XmodemFamilyWithLrzsz, ReceivesFromSxWithCrcAndSxK) {
  for (auto [option, extra, name] : {std::tuple{"c", "", "XMODEM-CRC"}, {"k", "-k", "XMODEM-1K"}}) {
    SCOPED_TRACE(name);
    LrzszPeer peer;
    Terminal t;
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(t.start(peer.linePath())) << t.screen();
    t.dir.write("IN.BIN", "an earlier file");
    t.command("M-r", std::string("in.bin=") + option);
    // The variant's name while it is on the screen: the blocks scroll it away.
    ASSERT_TRUE(t.tmux.waitFor("===RECEIVE FILE WITH " + std::string(name) + "===", patience))
        << t.screen();
    peer.send("data.bin", data, *extra ? std::vector<std::string>{extra} : std::vector<std::string>{});
    ASSERT_TRUE(t.tmux.waitFor("===RECEIPT OF FILE A:IN.BIN TERMINATED===", patience)) << t.screen();
    const std::string screen = t.screen();
    EXPECT_NE(screen.find("***End of File - verified"), std::string::npos) << screen;
    EXPECT_EQ(peer.wait(patience), 0) << peer.log();
    EXPECT_TRUE(t.dir.read("IN.BIN") == paddedWith(data, '\x1A'));
    EXPECT_EQ(hiddenFiles(t.dir.path()), 0);
  }
}

// sb with two files, one name in upper and one in lower case, to Alt-R with =Y: each under
// its DOS name, its size exactly, its time; a name already there is kept, the new file
// gets a fresh one.
TEST(XmodemFamilyWithLrzsz, ReceivesABatchFromSb) {
  LrzszPeer peer;
  Terminal t;
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(t.start(peer.linePath())) << t.screen();
  t.dir.write("UPPER.BIN", "an earlier file");
  const std::string small = data.substr(0, 1000);
  peer.write("lower.txt", data);
  peer.sendBatch("Upper.BIN", small, {"lower.txt"});
  t.command("M-r", "=y");
  ASSERT_TRUE(t.tmux.waitFor("===RECEIPT OF FILE A: TERMINATED===", patience)) << t.screen();
  const std::string screen = t.screen();
  EXPECT_NE(screen.find("***End of Batch - verified"), std::string::npos) << screen;
  EXPECT_EQ(peer.wait(patience), 0) << peer.log();
  EXPECT_NE(screen.find("***A:UPPER.BIN exists: receiving as A:UPPER1.BIN"), std::string::npos)
      << screen;
  EXPECT_TRUE(t.dir.read("LOWER.TXT") == data);
  EXPECT_EQ(t.dir.read("UPPER.BIN"), "an earlier file");
  EXPECT_TRUE(t.dir.read("UPPER1.BIN") == small);
  EXPECT_EQ(modifiedOf(t.dir / "LOWER.TXT"), modifiedOf(peer.work() / "lower.txt"));
  EXPECT_EQ(modifiedOf(t.dir / "UPPER1.BIN"), modifiedOf(peer.work() / "Upper.BIN"));
  EXPECT_EQ(hiddenFiles(t.dir.path()), 0);
}

// Alt-T with =C to rx -c, with =K to rx (which takes 1K blocks in checksum form too).
TEST(XmodemFamilyWithLrzsz, SendsToRxCAndRx) {
  for (auto [option, extra, name] :
       {std::tuple{"c", "-c", "XMODEM-CRC"}, {"k", "", "XMODEM-1K"}}) {
    SCOPED_TRACE(name);
    LrzszPeer peer;
    ASSERT_TRUE(peer.ok());
    Terminal t;
    ASSERT_TRUE(t.start(peer.linePath())) << t.screen();
    t.dir.write("DATA.BIN", data);
    t.command("M-t", std::string("data.bin=") + option);
    ASSERT_TRUE(t.tmux.waitFor("***Holding for Start...", patience)) << t.screen();
    EXPECT_NE(t.screen().find("===TRANSMIT FILE WITH " + std::string(name) + "==="),
              std::string::npos)
        << t.screen();
    peer.receive("out.bin",
                 *extra ? std::vector<std::string>{extra} : std::vector<std::string>{});
    ASSERT_TRUE(t.tmux.waitFor("===END OF FILE  A:DATA.BIN===", patience)) << t.screen();
    EXPECT_EQ(peer.wait(patience), 0) << peer.log();
    EXPECT_TRUE(peer.file("out.bin") == paddedWith(data, '\x1A'));
  }
}

// Alt-T with =Y and a wild card to rb: both files, their sizes exactly, their times.
TEST(XmodemFamilyWithLrzsz, SendsABatchToRb) {
  LrzszPeer peer;
  ASSERT_TRUE(peer.ok());
  Terminal t;
  ASSERT_TRUE(t.start(peer.linePath())) << t.screen();
  const std::string small = data.substr(0, 1000);
  t.dir.write("ONE.BIN", small);
  t.dir.write("TWO.BIN", data);
  t.command("M-t", "*.bin=y");
  ASSERT_TRUE(t.tmux.waitFor("***Holding for Start...", patience)) << t.screen();
  peer.run({"rb"});
  ASSERT_TRUE(t.tmux.waitFor("===END OF FILE  A:*.BIN===", patience)) << t.screen();
  EXPECT_EQ(peer.wait(patience), 0) << peer.log();
  EXPECT_TRUE(peer.file("one.bin") == small);
  EXPECT_TRUE(peer.file("two.bin") == data);
  EXPECT_EQ(modifiedOf(peer.work() / "two.bin"), modifiedOf(t.dir / "TWO.BIN"));
}

// Alt-T with =C and =K to a board's boot loader (tools/crc_only_receiver): one that only
// ever asks with "C", one that would fall back to NAK after three. The program starts on
// the first "C", not after a time-out of either.
TEST(XmodemFamilyWithABootLoader, SendsOnTheFirstRequest) {
  const std::string small = data.substr(0, 5000);
  for (auto [option, options] :
       {std::pair{"c", std::vector<std::string>{}}, {"k", {}}, {"k", {"--nak-after", "3"}}}) {
    SCOPED_TRACE(std::string(option) + (options.empty() ? " C only" : " NAK after 3"));
    LrzszPeer peer;
    ASSERT_TRUE(peer.ok());
    Terminal t;
    ASSERT_TRUE(t.start(peer.linePath())) << t.screen();
    t.dir.write("FIRMWARE.BIN", small);
    t.command("M-t", std::string("firmware.bin=") + option);
    ASSERT_TRUE(t.tmux.waitFor("***Holding for Start...", patience)) << t.screen();
    peer.run(crcOnlyReceiver("out.bin", options));
    ASSERT_TRUE(t.tmux.waitFor("===END OF FILE  A:FIRMWARE.BIN===", patience)) << t.screen();
    EXPECT_EQ(peer.wait(patience), 0) << peer.log();
    EXPECT_NE(peer.log().find("started after 1 request(s) (CRC)"), std::string::npos)
        << peer.log();
    EXPECT_TRUE(peer.file("out.bin") == paddedWith(small, '\x1A'));
  }
}

// Alt-R or Alt-T in mid-transfer, on a line at 9600 bytes a second: the program cancels,
// lrzsz reports the cancel, the program is back at the terminal, and an earlier file of
// the name received into is as it was.
class XmodemProgramCancel : public ::testing::TestWithParam<bool> {};

TEST_P(XmodemProgramCancel, IsACancelForLrzsz) {
  const bool receiving = GetParam();
  LrzszPeer peer({"--rate", "9600"});
  ASSERT_TRUE(peer.ok());
  Terminal t;
  ASSERT_TRUE(t.start(peer.linePath())) << t.screen();
  if (receiving) {
    t.dir.write("IN.BIN", "an earlier file");
    peer.send("data.bin", data);
    t.command("M-r", "in.bin=x");
  } else {
    t.dir.write("DATA.BIN", data);
    t.command("M-t", "data.bin=x");
    ASSERT_TRUE(t.tmux.waitFor("***Holding for Start...", patience)) << t.screen();
    peer.receive("out.bin", {"-v"});
  }
  ASSERT_TRUE(t.tmux.waitFor(receiving ? "Received Block # 3 " : "Sending Block # 3 ", patience))
      << t.screen();
  t.tmux.sendKeys({receiving ? "M-r" : "M-t"});
  const std::string by = receiving ? "***Cancelled by Receiver" : "***Cancelled by Transmitter";
  ASSERT_TRUE(t.tmux.waitFor(by, patience)) << t.screen();
  EXPECT_NE(peer.wait(patience), 0);
  EXPECT_NE(peer.log().find(receiving ? "Cancelled" : "Sender Cancelled"), std::string::npos)
      << peer.log();
  EXPECT_TRUE(t.tmux.waitFor(receiving ? "===RECEIPT OF FILE A:IN.BIN TERMINATED==="
                                       : "===TRANSMISSION OF FILE A:DATA.BIN TERMINATED===",
                             patience))
      << t.screen();
  EXPECT_TRUE(t.tmux.waitForRow(25, helpText, patience)) << t.screen();
  if (receiving) {
    EXPECT_EQ(t.dir.read("IN.BIN"), "an earlier file");
  }
  EXPECT_EQ(hiddenFiles(t.dir.path()), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, XmodemProgramCancel, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "AltR" : "AltT"; });

// The far end hangs up (its pty closes) while block 2 is on its way: one report on a row of
// its own, the transmission over at once rather than after the 10-second reply wait, and
// row 25 says the line is away.
TEST(XmodemProgramHangUp, EndsTheTransmissionAtOnceWithOneReport) {
  PtyPair far;
  ASSERT_TRUE(far.ok());
  UniqueFd hold = openRaw(far.slavePath());
  Terminal t;
  ASSERT_TRUE(t.start(far.slavePath())) << t.screen();
  t.dir.write("DATA.BIN", data);
  t.command("M-t", "data.bin=x");
  ASSERT_TRUE(t.tmux.waitFor("***Holding for Start...", patience)) << t.screen();
  far.receiveUntil("", 200ms);  // the modem set-up of the open
  ASSERT_TRUE(far.send("\x15"));
  ASSERT_EQ(far.receive(132).size(), 132u);
  ASSERT_TRUE(far.send("\x06"));
  ASSERT_EQ(far.receive(132).size(), 132u);
  const auto hungUp = std::chrono::steady_clock::now();
  hold.reset();
  far.closeMaster();
  ASSERT_TRUE(t.tmux.waitFor("===TRANSMISSION OF FILE A:DATA.BIN TERMINATED===", patience))
      << t.screen();
  EXPECT_LT(std::chrono::steady_clock::now() - hungUp, 8s) << "not the reply wait of 10 s";
  const std::string screen = t.screen();
  EXPECT_EQ(screen.find("<<TIMEOUT>>"), screen.rfind("<<TIMEOUT>>")) << screen;
  const std::vector<std::string> rows = t.tmux.capture();
  const auto block2 = std::find_if(rows.begin(), rows.end(), [](const std::string& r) {
    return r.starts_with("Sending Block # 2 ");
  });
  ASSERT_TRUE(block2 != rows.end() && block2 + 1 != rows.end()) << screen;
  EXPECT_TRUE(block2[1].starts_with("<<TIMEOUT>><<CHECK MODEM>>")) << screen;
  EXPECT_TRUE(t.tmux.waitForRow(25, "LINE AWAY since", patience)) << t.screen();
}

// One copy sends with Alt-T =X, the other receives with Alt-R =X, over a line between two
// ptys.
TEST(XmodemProgramToProgram, OneSendsTheOtherReceives) {
  PtyPair far;
  ASSERT_TRUE(far.ok());
  UniqueFd holdFar = openRaw(far.slavePath());
  ProxiedLine line(far.master(), 0);
  Terminal sender, receiver;
  ASSERT_TRUE(sender.start(line.slavePath())) << sender.screen();
  ASSERT_TRUE(receiver.start(far.slavePath())) << receiver.screen();
  sender.dir.write("DATA.BIN", data);
  sender.command("M-t", "data.bin=x");
  ASSERT_TRUE(sender.tmux.waitFor("***Holding for Start...", patience)) << sender.screen();
  receiver.command("M-r", "copy.bin=x");
  ASSERT_TRUE(sender.tmux.waitFor("===END OF FILE  A:DATA.BIN===", patience))
      << sender.screen() << receiver.screen();
  ASSERT_TRUE(receiver.tmux.waitFor("===RECEIPT OF FILE A:COPY.BIN TERMINATED===", patience))
      << receiver.screen();
  EXPECT_NE(receiver.screen().find("***End of File - verified"), std::string::npos);
  EXPECT_TRUE(receiver.dir.read("COPY.BIN") == paddedWith(data, '\0'));
}

// The data over the modem: every byte value, IAC and CR NUL among them, and runs of 0xFF,
// which telnet doubles: a 1K block of them is 2K on the wire.
const std::string modemData = [] {
  std::string d = data;
  d.insert(100, std::string(1024, '\xFF'));
  d.insert(5000, std::string(300, '\xFF'));
  return d + std::string(129, '\xFF');
}();

// The demo host over the network modem, telnet with BINARY agreed (ATDT) and raw TCP
// (ATDP): its "send" (lrzsz sx) received with Alt-R, and a file sent with Alt-T to its
// "receive" (lrzsz rx); "=K" and "=Y" with its "send 1k" (sx -k), "send ymodem" (sb) and
// "receive ymodem" (rb).
class XmodemOverTheModem : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    host.write("offered.bin", modemData);
    std::vector<std::string> options = {"--file", (host / "offered.bin").string(), "--upload",
                                        (host / "upload.bin").string()};
    if (GetParam()) options.push_back("--raw");
    demo.emplace(options);
    ASSERT_GT(demo->port(), 0);
    ASSERT_TRUE(t.start()) << t.screen();
    t.typeLine((GetParam() ? "ATDP 127.0.0.1:" : "ATDT 127.0.0.1:") + std::to_string(demo->port()));
    ASSERT_TRUE(t.tmux.waitFor("Commands: help, send, receive, bye.", patience)) << t.screen();
  }
  // After a transfer the host takes lines again, and hangs up at "bye".
  void hangUp() {
    ASSERT_TRUE(t.tmux.waitFor("Transfer complete.", patience)) << t.screen();
    t.typeLine("bye");
    EXPECT_TRUE(t.tmux.waitFor("NO CARRIER", patience)) << t.screen();
  }

  TempDir host;
  std::optional<loopback::DemoHost> demo;
  Terminal t;
};

TEST_P(XmodemOverTheModem, ReceivesWhatTheHostSends) {
  t.typeLine("send");
  ASSERT_TRUE(t.tmux.waitFor("Start your XMODEM receive now.", patience)) << t.screen();
  t.command("M-r", "in.bin=x");
  ASSERT_TRUE(t.tmux.waitFor("===RECEIPT OF FILE A:IN.BIN TERMINATED===", patience)) << t.screen();
  EXPECT_NE(t.screen().find("***End of File - verified"), std::string::npos) << t.screen();
  EXPECT_TRUE(t.dir.read("IN.BIN") == paddedWith(modemData, '\x1A'));
  hangUp();
}

TEST_P(XmodemOverTheModem, ReceivesWithOneK) {
  t.typeLine("send 1k");
  ASSERT_TRUE(t.tmux.waitFor("Start your XMODEM receive now.", patience)) << t.screen();
  t.command("M-r", "in.bin=k");
  ASSERT_TRUE(t.tmux.waitFor("===RECEIPT OF FILE A:IN.BIN TERMINATED===", patience)) << t.screen();
  EXPECT_NE(t.screen().find("***End of File - verified"), std::string::npos) << t.screen();
  EXPECT_TRUE(t.dir.read("IN.BIN") == paddedWith(modemData, '\x1A'));
  hangUp();
}

TEST_P(XmodemOverTheModem, ReceivesAYmodemBatch) {
  t.typeLine("send ymodem");
  ASSERT_TRUE(t.tmux.waitFor("Start your YMODEM receive now.", patience)) << t.screen();
  t.command("M-r", "=y");
  ASSERT_TRUE(t.tmux.waitFor("===RECEIPT OF FILE A: TERMINATED===", patience)) << t.screen();
  EXPECT_NE(t.screen().find("***End of Batch - verified"), std::string::npos) << t.screen();
  EXPECT_TRUE(t.dir.read("OFFERED.BIN") == modemData);
  hangUp();
}

TEST_P(XmodemOverTheModem, SendsToTheHostsReceive) {
  t.dir.write("OUT.BIN", modemData);
  t.typeLine("receive");
  ASSERT_TRUE(t.tmux.waitFor("Start your XMODEM send now.", patience)) << t.screen();
  t.command("M-t", "out.bin=x");
  ASSERT_TRUE(t.tmux.waitFor("===END OF FILE  A:OUT.BIN===", patience)) << t.screen();
  hangUp();
  EXPECT_TRUE(host.read("upload.bin") == paddedWith(modemData, '\0'));
}

TEST_P(XmodemOverTheModem, SendsWithOneK) {
  t.dir.write("OUT.BIN", modemData);
  t.typeLine("receive");
  ASSERT_TRUE(t.tmux.waitFor("Start your XMODEM send now.", patience)) << t.screen();
  t.command("M-t", "out.bin=k");
  ASSERT_TRUE(t.tmux.waitFor("===END OF FILE  A:OUT.BIN===", patience)) << t.screen();
  hangUp();
  EXPECT_TRUE(host.read("upload.bin") == paddedWith(modemData, '\x1A'));
}

TEST_P(XmodemOverTheModem, SendsAYmodemBatch) {
  t.dir.write("OUT.BIN", modemData);
  t.typeLine("receive ymodem");
  ASSERT_TRUE(t.tmux.waitFor("Start your YMODEM send now.", patience)) << t.screen();
  t.command("M-t", "out.bin=y");
  ASSERT_TRUE(t.tmux.waitFor("===END OF FILE  A:OUT.BIN===", patience)) << t.screen();
  hangUp();
  EXPECT_TRUE(host.read("out.bin") == modemData);
}

// README's first session as written, from a first start: Alt-P and set 2 before dialing, the
// demo host dialled, its "send" of telvaro.def received with Alt-R and "name=x".
TEST(TryIt, TheReadmesStepsReceiveTheDemoHostsFile) {
  const std::string readme = fileText(fs::path(TELVARO_SOURCE_DIR) / "README.md");
  const std::string tryIt = readme.substr(readme.find("## A first session"));
  const auto setTwo = tryIt.find("press Alt-P and choose set 2");
  ASSERT_NE(setTwo, std::string::npos) << "the first session says to choose set 2 with Alt-P";
  EXPECT_LT(setTwo, tryIt.find("`ATDT localhost:2323`")) << "before dialing";

  TempDir host;
  Terminal t;
  ASSERT_TRUE(t.start({}, true)) << t.screen();
  const std::string offered = t.dir.read("telvaro.def");
  ASSERT_FALSE(offered.empty());
  loopback::DemoHost demo({"--file", (t.dir / "telvaro.def").string(), "--upload",
                           (host / "upload.bin").string()});
  ASSERT_GT(demo.port(), 0);
  t.tmux.sendKeys({"M-p"});
  ASSERT_TRUE(t.tmux.waitFor("Choose:", patience)) << t.screen();
  t.tmux.sendText("2");
  ASSERT_TRUE(t.tmux.waitFor("New parameters are: 300,N,8,1", patience)) << t.screen();
  ASSERT_TRUE(t.tmux.waitForRow(25, helpText, patience)) << t.screen();
  t.typeLine("ATDT localhost:" + std::to_string(demo.port()));
  ASSERT_TRUE(t.tmux.waitFor("CONNECTED", patience)) << t.screen();
  ASSERT_TRUE(t.tmux.waitFor("Commands: help, send, receive, bye.", patience)) << t.screen();
  t.typeLine("send");
  ASSERT_TRUE(t.tmux.waitFor("Start your XMODEM receive now.", patience)) << t.screen();
  t.command("M-r", "name=x");
  ASSERT_TRUE(t.tmux.waitFor("===RECEIPT OF FILE A:NAME TERMINATED===", patience)) << t.screen();
  EXPECT_TRUE(t.dir.read("NAME") == paddedWith(offered, '\x1A'));
  ASSERT_TRUE(t.tmux.waitFor("Transfer complete.", patience)) << t.screen();
  t.typeLine("bye");
  EXPECT_TRUE(t.tmux.waitFor("NO CARRIER", patience)) << t.screen();
}

INSTANTIATE_TEST_SUITE_P(Ways, XmodemOverTheModem, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "raw" : "telnet"; });

}  // namespace
}  // namespace telvaro::test

// A serial port on another machine: the real binary in tmux dials ser2net's RFC 2217 port
// on loopback ("ATDT rfc2217://127.0.0.1:port"), which serves the slave of a pty pair
// whose far end is lrzsz. Seen on the far side: the line format of the defaults and of
// Alt-P in the pty's termios, the break as ser2net's ioctls on it (a pty itself carries
// no break; strace shows what ser2net did to the port), a 1 MiB XMODEM file byte for
// byte, and the program's report when the server hangs up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "dialing/directory_fixture.h"
#include "platform/posix_fd.h"
#include "settings/settings.h"
#include "support/child_process.h"
#include "support/file_text.h"
#include "support/loopback.h"
#include "support/lrzsz.h"
#include "support/program_in_tmux.h"
#include "support/scenario.h"
#include "support/tmux.h"
#include "support/xmodem_driver.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto patience = std::chrono::milliseconds(30s);

// True while something listens on 127.0.0.1:port (the kernel's own table: a test
// connection would take ser2net's port for itself).
bool listening(int port) {
  char hex[16];
  std::snprintf(hex, sizeof hex, ":%04X ", port);
  std::ifstream table("/proc/net/tcp");
  for (std::string row; std::getline(table, row);)
    if (row.find("0100007F" + std::string(hex)) != std::string::npos &&
        row.find(" 0A ") != std::string::npos)
      return true;
  return false;
}

// ser2net on 127.0.0.1, serving `device` as a telnet RFC 2217 port, its ioctls traced.
class Ser2net {
 public:
  Ser2net(const TempDir& dir, const std::string& device)
      : trace_(dir / "ioctls.txt"), pidFile_(dir / "ser2net.pid") {
    port_ = loopback::TestServer().port();  // free a moment ago
    std::ofstream(dir / "ser2net.yaml")
        << "connection: &remote\n"
        << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port_ << "\n"
        << "  connector: serialdev," << device
        << ",9600n81,local\n"
        // Each answer at once: the default holds serial input back to gather more.
        << "  options:\n"
        << "    chardelay: false\n";
    ChildLaunch launch;
    launch.argv = {"strace",
                   "-f",
                   "--seccomp-bpf",
                   "-qq",
                   "-e",
                   "trace=ioctl",
                   "-o",
                   trace_.string(),
                   "ser2net",
                   "-n",
                   "-d",
                   "-u",  // no UUCP lock: /var/lock may not be the test's to write
                   "-c",
                   (dir / "ser2net.yaml").string(),
                   "-P",
                   pidFile_.string()};
    launch.stderrFile = dir / "ser2net.log";
    process_.emplace(launch);
  }
  bool ready() {
    return eventually([&] { return listening(port_); }, patience);
  }
  int port() const { return port_; }
  // The ioctls ser2net made so far, one a line.
  std::string ioctls() const { return fileText(trace_); }
  ~Ser2net() { stop(); }
  // The server ends: its calls hang up. Asked of ser2net itself, since strace lets go of
  // it when it is asked; strace ends with it.
  void stop() {
    if (!process_ || !process_->running()) return;
    // Without its pid file (it never got going), the tracee is strace's child.
    std::string pid = fileText(pidFile_);
    if (pid.empty()) {
      const std::string tracer = std::to_string(process_->pid());
      pid = fileText("/proc/" + tracer + "/task/" + tracer + "/children");
    }
    const int server = std::atoi(pid.c_str());
    if (server <= 1 || ::kill(server, SIGTERM) != 0) process_->terminate();
    if (process_->wait(patience) < 0) process_->terminate();
  }

 private:
  fs::path trace_, pidFile_;
  int port_ = 0;
  std::optional<ChildProcess> process_;
};

// The far pty's speed as it stands. A pty keeps 8 bits without parity whatever it is
// told, so the word format is seen in what ser2net set (its last TCSETS2 in the trace).
speed_t farSpeed(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  termios t{};
  if (!fd || ::tcgetattr(fd.get(), &t) != 0) return 0;
  return ::cfgetospeed(&t);
}

std::string lastSet(const std::string& ioctls) {
  const auto at = ioctls.rfind("TCSETS2");
  return at == std::string::npos ? std::string() : ioctls.substr(at, ioctls.find('\n', at) - at);
}

class RemotePortE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(server.ready()) << fileText(dir / "ser2net.log");
    DefaultsTable table = builtInDefaults();
    table.value[setting::baudRate] = "9600";  // E,7,1 as built in
    table.value[setting::messages] = "N";
    dir.write("telvaro.def", formatDefaultsFile(table));
    dir.write("telvaro.dir",
              directoryWith({{1, {"Lab port", "rfc2217://127.0.0.1:" + portText(), "1200"}}}));
    ASSERT_TRUE(tmux.start("exec " + programBinary().string(), dir.path()));
    ASSERT_TRUE(tmux.waitForRow(25, "Hit any key to continue", patience)) << tmux.screen();
    tmux.sendKeys({"Space"});
    ASSERT_TRUE(tmux.waitForRow(1, "===Proceed ...", patience)) << tmux.screen();
  }
  void typeLine(const std::string& text) {
    tmux.sendText(text);
    tmux.sendKeys({"Enter"});
  }
  std::string portText() const { return std::to_string(server.port()); }
  // The far pty at `speed`, and ser2net's last setting of it with `cflags`.
  bool farIs(speed_t speed, const std::string& cflags) {
    return eventually(
        [&] {
          return farSpeed(peer.linePath()) == speed &&
                 lastSet(server.ioctls()).find("c_cflag=" + cflags + ",") != std::string::npos;
        },
        patience);
  }

  TempDir dir;
  LrzszPeer peer;
  Ser2net server{dir, peer.linePath()};
  Tmux tmux;
};

TEST_F(RemotePortE2e, FormatBreakXmodemAndTheServersHangUp) {
  typeLine("ATDT rfc2217://127.0.0.1:" + std::to_string(server.port()));
  ASSERT_TRUE(tmux.waitFor("CONNECTED", patience)) << tmux.screen();
  // The defaults' format, sent once the server took the option.
  EXPECT_TRUE(farIs(B9600, "B9600|CS7|CREAD|PARENB|CLOCAL")) << lastSet(server.ioctls());

  tmux.sendKeys({"M-p"});
  ASSERT_TRUE(tmux.waitFor("Choose:", patience)) << tmux.screen();
  tmux.sendText("2");
  ASSERT_TRUE(tmux.waitFor("New parameters are: 300,N,8,1", patience)) << tmux.screen();
  EXPECT_TRUE(farIs(B300, "B300|CS8|CREAD|CLOCAL")) << lastSet(server.ioctls());
  EXPECT_EQ(tmux.screen().find("NO CARRIER"), std::string::npos) << "the call stays up";

  tmux.sendKeys({"C-End"});
  EXPECT_TRUE(eventually(
      [&] {
        const std::string calls = server.ioctls();
        const auto on = calls.find("TIOCSBRK");
        return on != std::string::npos && calls.find("TIOCCBRK", on) != std::string::npos;
      },
      patience))
      << "no break on the far port";

  tmux.sendKeys({"M-h"});
  EXPECT_TRUE(tmux.waitFor("Protocol   RFC 2217 serial port", patience)) << tmux.screen();
  EXPECT_TRUE(tmux.waitFor("Port       format sent", patience)) << tmux.screen();
  tmux.sendKeys({"M-c"});

  const std::string data = randomBytes(1 << 20, 23);  // every byte value, IAC among them
  dir.write("BIG.BIN", data);
  peer.receive("big.bin");
  tmux.sendKeys({"M-t"});
  ASSERT_TRUE(tmux.waitFor("   specification:", patience)) << tmux.screen();
  typeLine("big.bin=x");
  ASSERT_TRUE(tmux.waitFor("===END OF FILE  A:BIG.BIN===", 120s)) << tmux.screen();
  EXPECT_EQ(peer.wait(patience), 0) << peer.log();
  EXPECT_TRUE(peer.file("big.bin") == data) << "what arrived differs from the file";

  server.stop();
  EXPECT_TRUE(tmux.waitFor("NO CARRIER", patience)) << tmux.screen();
}

// A directory entry naming a remote port: its line parameters go to the port once the
// call is up.
TEST_F(RemotePortE2e, ADirectoryEntrySetsThePortItDials) {
  tmux.sendKeys({"M-d"});
  ASSERT_TRUE(tmux.waitForRow(1, "===DIALING DIRECTORY  1 ===", patience)) << tmux.screen();
  ASSERT_TRUE(tmux.waitForRow(21, "Dial entry #:", patience)) << tmux.screen();
  typeLine("1");
  ASSERT_TRUE(tmux.waitFor("CONNECTED", patience)) << tmux.screen();
  EXPECT_TRUE(farIs(B1200, "B1200|CS8|CREAD|CLOCAL")) << lastSet(server.ioctls());
}

}  // namespace
}  // namespace telvaro::test

// The real binary in tmux with no serial binding: COM1: is the network modem. What a
// person sees: the modem answering, a call to the demo host, typing, the host hanging up.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "demo_host_process.h"
#include "support/activity.h"
#include "support/program_in_tmux.h"

namespace telvaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::occurrences;

// The demo host listening, and the program in tmux.
class ModemE2e : public test::ProgramInTmux {
 protected:
  void SetUp() override {
    ProgramInTmux::SetUp();
    ASSERT_GT(host_.port(), 0);
  }

  loopback::DemoHost host_{{}};
};

TEST_F(ModemE2e, FreshMachineTalksToTheDemoHost) {
  startTerminal();
  typeLine("ati");
  EXPECT_TRUE(tmux_.waitFor("TELVARO network modem")) << screen();

  typeLine("ATDT 127.0.0.1:" + std::to_string(host_.port()));
  EXPECT_TRUE(tmux_.waitFor("CONNECTED")) << screen();
  EXPECT_TRUE(tmux_.waitFor("Welcome to the TELVARO demo host.")) << screen();
  typeLine("hi there");
  EXPECT_TRUE(tmux_.waitFor("You typed: hi there")) << screen();
  typeLine("bye");
  EXPECT_TRUE(tmux_.waitFor("NO CARRIER")) << screen();
  EXPECT_TRUE(host_.exited(5s));
}

// What the program asks the resolver, seen by a spy preloaded into it: telephone numbers,
// letters and all, are answered NO CARRIER and never asked about; a name is.
TEST_F(ModemE2e, TelephoneNumbersNeverReachTheResolver) {
  const fs::path log = dir_ / "lookups.txt";
  startTerminal("TELVARO_LOOKUP_LOG=" + log.string() + " LD_PRELOAD=" + TELVARO_LOOKUP_SPY +
                " exec " + test::programBinary().string());
  const std::string numbers[] = {"ATDT 9W5551234", "ATDT 1-800-FLOWERS", "ATDP 555-1234",
                                 "ATD bbs"};
  int answered = 0;
  for (const std::string& dial : numbers) {
    typeLine(dial);
    test::eventually([&] { return occurrences(screen(), "NO CARRIER") > answered; });
    EXPECT_EQ(occurrences(screen(), "NO CARRIER"), ++answered) << dial << "\n" << screen();
  }
  typeLine("ATDT localhost:" + std::to_string(host_.port()));
  EXPECT_TRUE(tmux_.waitFor("Welcome to the TELVARO demo host.")) << screen();
  std::ifstream in(log);
  std::string asked((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(asked, "localhost\n");
}

// The program sending a file over the network modem to a remote of the test's own.
class ModemTransmitE2e : public test::ProgramInTmux {
 protected:
  // `contents` in NAME, the program dialed to `server` by raw TCP, Alt-T and `answer`;
  // returns the remote's side of the call.
  UniqueFd transmit(loopback::TestServer& server, const std::string& name,
                    const std::string& contents, const std::string& answer) {
    std::ofstream(dir_ / name, std::ios::binary) << contents;
    startTerminal("exec " + test::programBinary().string());
    typeLine("ATDP 127.0.0.1:" + std::to_string(server.port()));
    UniqueFd remote = server.accept();
    EXPECT_TRUE(remote.valid());
    EXPECT_TRUE(tmux_.waitFor("CONNECTED")) << screen();
    tmux_.sendKeys({"M-t"});
    EXPECT_TRUE(tmux_.waitFor("   specification:")) << screen();
    typeLine(answer);
    return remote;
  }
};

// A text file over the network modem to a remote that reads slowly and takes little
// before its window shuts. The modem and its socket would take the whole file at once;
// the program hands it over a record at a time as the remote takes it, so the file goes
// at the remote's pace (not at the nominal 30 bytes a second of the line's 300 baud), and
// after the remote's XOFF no more arrives than its own socket held then and about a
// record. While the XOFF holds, the program sleeps.
TEST_F(ModemTransmitE2e, XoffStopsTheFileWithinARecordOfWhatTheRemoteHeld) {
  loopback::TestServer server;
  const int small = 4096;
  ASSERT_EQ(::setsockopt(server.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  std::string text;
  for (int i = 0; text.size() < (64 << 10); ++i)
    text += std::to_string(i) + std::string(60, static_cast<char>('A' + i % 26)) + "\r\n";
  UniqueFd remote = transmit(server, "BIG.TXT", text, "big.txt");
  ASSERT_TRUE(remote.valid());

  // A slow remote: half a kilobyte every 50 ms.
  auto readSlowly = [&](std::size_t count) {
    std::string got;
    for (auto end = std::chrono::steady_clock::now() + 20s;
         got.size() < count && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(50ms);
      got += loopback::receiveUntil(
          remote.get(), [](const std::string& s) { return s.size() >= 512; }, 50ms);
    }
    return got;
  };
  const auto started = std::chrono::steady_clock::now();
  std::string got = readSlowly(8 << 10);
  ASSERT_GE(got.size(), 8u << 10);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "not at the line's nominal speed";
  loopback::sendAll(remote.get(), "\x13");
  int held = 0;
  ::ioctl(remote.get(), FIONREAD, &held);
  ASSERT_TRUE(tmux_.waitFor("<<XOFF>>")) << screen();
  const test::Activity rest =
      test::restDuring(tmux_.paneFormat("#{pane_pid}"), 1s, {.cpuMillis = 50, .wakeUps = 1000});
  EXPECT_LE(rest.cpuMillis, 50) << "the hold spins";
  const std::size_t atXoff = got.size();
  got += loopback::receiveFor(remote.get(), 1s);
  EXPECT_LE(got.size() - atXoff, static_cast<std::size_t>(held) + 2 * 128)
      << "the remote's socket held " << held;
  EXPECT_LT(got.size(), text.size());

  loopback::sendAll(remote.get(), "\x11");
  got += loopback::receiveBytes(remote.get(), text.size() - got.size(), 30s);
  EXPECT_TRUE(tmux_.waitFor("===END OF FILE  A:BIG.TXT===", 10s)) << screen();
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text) << "what arrived differs from the file";
}

// Paced over the network modem, waiting for a prompt that does not come: the program
// sleeps until the remote sends something or a key comes.
TEST_F(ModemTransmitE2e, PacedWaitForThePromptSleeps) {
  loopback::TestServer server;
  UniqueFd remote = transmit(server, "LINES.TXT", "ONE\r\nTWO\r\n", "lines.txt=p>");
  ASSERT_TRUE(remote.valid());
  EXPECT_EQ(loopback::receiveBytes(remote.get(), 4), "ONE\r");
  loopback::sendAll(remote.get(), "no prompt yet");
  ASSERT_TRUE(tmux_.waitFor("no prompt yet")) << screen();
  const test::Activity rest =
      test::restDuring(tmux_.paneFormat("#{pane_pid}"), 1s, {.cpuMillis = 50, .wakeUps = 1000});
  EXPECT_LE(rest.cpuMillis, 50) << "the wait for the prompt spins";
  loopback::sendAll(remote.get(), ">");
  EXPECT_EQ(loopback::receiveBytes(remote.get(), 4), "TWO\r");
  loopback::sendAll(remote.get(), ">");
  EXPECT_TRUE(tmux_.waitFor("===END OF FILE  A:LINES.TXT===")) << screen();
}

}  // namespace
}  // namespace telvaro

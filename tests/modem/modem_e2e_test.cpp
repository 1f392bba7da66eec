// The real binary in tmux with no serial binding: COM1: is the network modem. What a
// person sees: the modem answering, a call to the demo host, typing, the host hanging up.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "demo_host_process.h"
#include "support/tmux.h"

namespace telvaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path binary = fs::path(TELVARO_BINARY_DIR) / "telvaro";

int count(const std::string& text, std::string_view what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A fresh working directory, the demo host listening, and the program in tmux.
class ModemE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(binary)) << binary << " is not built";
    char name[] = "/tmp/telvaro-modem-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    ASSERT_GT(host_.port(), 0);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // Past the notice and the title to the terminal.
  void startTerminal(const std::string& command = binary.string()) {
    ASSERT_TRUE(tmux_.start(command, dir_));
    ASSERT_TRUE(tmux_.waitForRow(25, "Hit any key to continue", 10s)) << screen();
    tmux_.sendKeys({"Space"});
    ASSERT_TRUE(tmux_.waitForRow(1, "===Proceed ...", 10s)) << screen();
  }

  void typeLine(const std::string& text) {
    tmux_.sendText(text);
    tmux_.sendKeys({"Enter"});
  }

  std::string screen() {
    std::string text;
    for (const std::string& row : tmux_.capture()) text += row + "\n";
    return text;
  }

  fs::path dir_;
  loopback::DemoHost host_{{}};
  test::Tmux tmux_;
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
                " exec " + binary.string());
  const std::string numbers[] = {"ATDT 9W5551234", "ATDT 1-800-FLOWERS", "ATDP 555-1234",
                                 "ATD bbs"};
  int answered = 0;
  for (const std::string& dial : numbers) {
    typeLine(dial);
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (count(screen(), "NO CARRIER") <= answered && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(count(screen(), "NO CARRIER"), ++answered) << dial << "\n" << screen();
  }
  typeLine("ATDT localhost:" + std::to_string(host_.port()));
  EXPECT_TRUE(tmux_.waitFor("Welcome to the TELVARO demo host.")) << screen();
  std::ifstream in(log);
  std::string asked((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(asked, "localhost\n");
}

}  // namespace
}  // namespace telvaro

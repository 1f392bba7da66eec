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

std::string screen(test::Tmux& tmux) {
  std::string text;
  for (const std::string& row : tmux.capture()) text += row + "\n";
  return text;
}

TEST(ModemE2e, FreshMachineTalksToTheDemoHost) {
  const fs::path binary = fs::path(TELVARO_BINARY_DIR) / "telvaro";
  ASSERT_TRUE(fs::exists(binary)) << binary << " is not built";
  char name[] = "/tmp/telvaro-modem-e2e-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  fs::path dir = name;
  loopback::DemoHost host({});
  ASSERT_GT(host.port(), 0);
  {
    test::Tmux tmux;
    ASSERT_TRUE(tmux.start(binary.string(), dir));
    ASSERT_TRUE(tmux.waitForRow(25, "Hit any key to continue", 10s)) << screen(tmux);
    tmux.sendKeys({"Space"});
    ASSERT_TRUE(tmux.waitForRow(1, "===Proceed ...", 10s)) << screen(tmux);

    tmux.sendText("ati");
    tmux.sendKeys({"Enter"});
    EXPECT_TRUE(tmux.waitFor("TELVARO network modem")) << screen(tmux);

    tmux.sendText("ATDT 127.0.0.1:" + std::to_string(host.port()));
    tmux.sendKeys({"Enter"});
    EXPECT_TRUE(tmux.waitFor("CONNECTED")) << screen(tmux);
    EXPECT_TRUE(tmux.waitFor("Welcome to the TELVARO demo host.")) << screen(tmux);
    tmux.sendText("hi there");
    tmux.sendKeys({"Enter"});
    EXPECT_TRUE(tmux.waitFor("You typed: hi there")) << screen(tmux);
    tmux.sendText("bye");
    tmux.sendKeys({"Enter"});
    EXPECT_TRUE(tmux.waitFor("NO CARRIER")) << screen(tmux);
    EXPECT_TRUE(host.exited(5s));
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

int count(const std::string& text, std::string_view what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// What the program asks the resolver, seen by a spy preloaded into it: telephone numbers,
// letters and all, are answered NO CARRIER and never asked about; a name is.
TEST(ModemE2e, TelephoneNumbersNeverReachTheResolver) {
  const fs::path binary = fs::path(TELVARO_BINARY_DIR) / "telvaro";
  ASSERT_TRUE(fs::exists(binary)) << binary << " is not built";
  char name[] = "/tmp/telvaro-modem-e2e-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  fs::path dir = name;
  const fs::path log = dir / "lookups.txt";
  loopback::DemoHost host({});
  ASSERT_GT(host.port(), 0);
  {
    test::Tmux tmux;
    ASSERT_TRUE(tmux.start("TELVARO_LOOKUP_LOG=" + log.string() +
                               " LD_PRELOAD=" + TELVARO_LOOKUP_SPY + " exec " + binary.string(),
                           dir));
    ASSERT_TRUE(tmux.waitForRow(25, "Hit any key to continue", 10s)) << screen(tmux);
    tmux.sendKeys({"Space"});
    ASSERT_TRUE(tmux.waitForRow(1, "===Proceed ...", 10s)) << screen(tmux);
    const std::string numbers[] = {"ATDT 9W5551234", "ATDT 1-800-FLOWERS", "ATDP 555-1234",
                                   "ATD bbs"};
    int answered = 0;
    for (const std::string& dial : numbers) {
      tmux.sendText(dial);
      tmux.sendKeys({"Enter"});
      auto deadline = std::chrono::steady_clock::now() + 5s;
      while (count(screen(tmux), "NO CARRIER") <= answered &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
      EXPECT_EQ(count(screen(tmux), "NO CARRIER"), ++answered) << dial << "\n" << screen(tmux);
    }
    tmux.sendText("ATDT localhost:" + std::to_string(host.port()));
    tmux.sendKeys({"Enter"});
    EXPECT_TRUE(tmux.waitFor("Welcome to the TELVARO demo host.")) << screen(tmux);
  }
  std::ifstream in(log);
  std::string asked((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(asked, "localhost\n");
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace telvaro

// The real binary in tmux with no serial binding: COM1: is the network modem. What a
// person sees: the modem answering, a call to the demo host, typing, the host hanging up.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace telvaro

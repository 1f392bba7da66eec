// The real binary in a private tmux server, in a fresh temporary working directory with no
// serial binding (COM1: is the network modem): started past the notice and the title, the
// pane read back as text. Everything is removed at the end.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/tmux.h"

namespace telvaro::test {

inline const std::filesystem::path& programBinary() {
  static const std::filesystem::path binary = std::filesystem::path(TELVARO_BINARY_DIR) / "telvaro";
  return binary;
}

// How often `what` occurs in `text`.
inline int occurrences(std::string_view text, std::string_view what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ProgramInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(programBinary())) << programBinary() << " is not built";
    char name[] = "/tmp/telvaro-tmux-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  // Past the notice and the title to the terminal.
  void startTerminal(const std::string& command = programBinary().string()) {
    using namespace std::chrono_literals;
    ASSERT_TRUE(tmux_.start(command, dir_));
    ASSERT_TRUE(tmux_.waitForRow(25, "Hit any key to continue", 10s)) << screen();
    tmux_.sendKeys({"Space"});
    ASSERT_TRUE(tmux_.waitForRow(1, "===Proceed ...", 10s)) << screen();
  }

  // The text, if any, and Enter.
  void typeLine(const std::string& text) {
    if (!text.empty()) tmux_.sendText(text);
    tmux_.sendKeys({"Enter"});
  }

  std::string screen() {
    std::string text;
    for (const std::string& row : tmux_.capture()) text += row + "\n";
    return text;
  }

  std::filesystem::path dir_;
  Tmux tmux_;
};

}  // namespace telvaro::test

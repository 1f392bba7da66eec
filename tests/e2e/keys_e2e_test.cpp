// Every key the program uses, sent by tmux into a real terminal and decoded by the
// program's own console into the PC key value the commands expect.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tmux.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct KeyCase {
  std::string tmuxKey;
  std::string shown;  // "0:code" for an extended key, the character code otherwise
};

std::vector<KeyCase> everyKey() {
  std::vector<KeyCase> keys;
  auto ext = [](int code) { return "0:" + std::to_string(code); };
  for (int n = 1; n <= 10; ++n) {
    std::string f = "F" + std::to_string(n);
    keys.push_back({f, ext(58 + n)});
    keys.push_back({"S-" + f, ext(83 + n)});
    keys.push_back({"C-" + f, ext(93 + n)});
    keys.push_back({"M-" + f, ext(103 + n)});
  }
  const std::pair<char, int> altLetters[] = {
      {'q', 16}, {'w', 17}, {'e', 18}, {'r', 19}, {'t', 20}, {'y', 21}, {'u', 22},
      {'i', 23}, {'o', 24}, {'p', 25}, {'a', 30}, {'s', 31}, {'d', 32}, {'f', 33},
      {'g', 34}, {'h', 35}, {'j', 36}, {'k', 37}, {'l', 38}, {'z', 44}, {'x', 45},
      {'c', 46}, {'v', 47}, {'b', 48}, {'n', 49}, {'m', 50}};
  for (auto [letter, code] : altLetters) keys.push_back({std::string("M-") + letter, ext(code)});
  for (int n = 1; n <= 9; ++n) keys.push_back({"M-" + std::to_string(n), ext(119 + n)});
  keys.push_back({"M-0", ext(129)});
  keys.push_back({"M-=", ext(131)});
  const std::pair<const char*, int> named[] = {
      {"Home", 71},     {"Up", 72},       {"PPage", 73},  {"Left", 75},     {"Right", 77},
      {"End", 79},      {"Down", 80},     {"NPage", 81},  {"IC", 82},       {"DC", 83},
      {"C-Left", 115},  {"C-Right", 116}, {"C-End", 117}, {"C-NPage", 118}, {"C-Home", 119},
      {"C-PPage", 132}, {"BTab", 15},     {"F12", 114},   {"C-Space", 3}};
  for (auto [name, code] : named) keys.push_back({name, ext(code)});
  const std::pair<const char*, int> plain[] = {{"Enter", 13}, {"BSpace", 8}, {"Tab", 9},
                                               {"C-c", 3},    {"C-z", 26},   {"C-s", 19},
                                               {"C-q", 17},   {"a", 97}};
  for (auto [name, code] : plain) keys.push_back({name, std::to_string(code)});
  return keys;
}

TEST(KeysE2e, EveryKeyArrivesAsItsPcKeyValue) {
  const fs::path tool = fs::path(TELVARO_BINARY_DIR) / "key_view";
  ASSERT_TRUE(fs::exists(tool)) << tool << " is not built";
  for (const char* term : {"tmux-256color", "screen"}) {
    SCOPED_TRACE(term);
    Tmux tmux;
    ASSERT_TRUE(tmux.start(std::string("TERM=") + term + " exec " + tool.string(),
                           fs::temp_directory_path()));
    ASSERT_TRUE(tmux.waitForRow(1, "key view", 10s));
    for (const KeyCase& key : everyKey()) {
      tmux.sendKeys({"C-l"});
      ASSERT_TRUE(tmux.waitForRow(1, "clear"));
      // The key, then a marker key: once the marker shows, the key has been decoded.
      tmux.sendKeys({key.tmuxKey, "a"});
      EXPECT_TRUE(tmux.waitForRow(3, "97")) << key.tmuxKey;
      EXPECT_EQ(tmux.row(2), key.shown) << key.tmuxKey;
    }
  }
}

}  // namespace
}  // namespace telvaro::test

// Every key the program uses, sent by tmux into a real terminal and decoded by the
// program's own console into the PC key value the commands expect.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pc_keys.h"
#include "support/tmux.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks the keyboard path from end to end: a table pairs tmux's name for a key with the text the
// key_view tool should print for it, and the test plays the table through the tool once for each
// terminal type. Each round clears the view, sends the key with a marker behind it, and reads the
// key's value from row 2 and the marker's from row 3. A new key needs only an entry in the table.
struct KeyCase {
  std::string tmuxKey;
  std::string shown;  // "0:code" for an extended key, the character code otherwise
};

std::vector<KeyCase> everyKey() {
  std::vector<KeyCase> keys;
  auto ext = [](int code) { return "0:" + std::to_string(code); };
  // Counts on the codes of each group running on without a gap: F1 gives f1 - 1 + 1 = f1, and F10
  // gives f1 + 9.
  for (int n = 1; n <= 10; ++n) {
    std::string f = "F" + std::to_string(n);
    keys.push_back({f, ext(key::f1 - 1 + n)});
    keys.push_back({"S-" + f, ext(key::shiftF1 - 1 + n)});
    keys.push_back({"C-" + f, ext(key::ctrlF1 - 1 + n)});
    keys.push_back({"M-" + f, ext(key::altF1 - 1 + n)});
  }
  const std::pair<char, int> altLetters[] = {
      {'q', key::altQ}, {'w', key::altW}, {'e', key::altE}, {'r', key::altR}, {'t', key::altT},
      {'y', key::altY}, {'u', key::altU}, {'i', key::altI}, {'o', key::altO}, {'p', key::altP},
      {'a', key::altA}, {'s', key::altS}, {'d', key::altD}, {'f', key::altF}, {'g', key::altG},
      {'h', key::altH}, {'j', key::altJ}, {'k', key::altK}, {'l', key::altL}, {'z', key::altZ},
      {'x', key::altX}, {'c', key::altC}, {'v', key::altV}, {'b', key::altB}, {'n', key::altN},
      {'m', key::altM}};
  for (auto [letter, code] : altLetters) keys.push_back({std::string("M-") + letter, ext(code)});
  for (int n = 1; n <= 9; ++n) keys.push_back({"M-" + std::to_string(n), ext(key::alt1 - 1 + n)});
  // Stands apart from the loop because the same sum with n = 0 would give alt1 - 1, the code
  // before Alt-1.
  keys.push_back({"M-0", ext(key::alt0)});
  keys.push_back({"M-=", ext(key::altEquals)});
  const std::pair<const char*, int> named[] = {
      {"Home", key::home},       {"Up", key::up},
      {"PPage", key::pgUp},      {"Left", key::left},
      {"Right", key::right},     {"End", key::end},
      {"Down", key::down},       {"NPage", key::pgDn},
      {"IC", key::ins},          {"DC", key::del},
      {"C-Left", key::ctrlLeft}, {"C-Right", key::ctrlRight},
      {"C-End", key::ctrlEnd},   {"C-NPage", key::ctrlPgDn},
      {"C-Home", key::ctrlHome}, {"C-PPage", key::ctrlPgUp},
      {"BTab", key::shiftTab},   {"F12", key::ctrlPrtSc},
      {"C-Space", key::nul}};
  for (auto [name, code] : named) keys.push_back({name, ext(code)});
  // A control letter's code is its place in the alphabet, so C-c is 3 and C-z is 26. A terminal in
  // its usual mode would turn C-c and C-z into signals and keep C-s and C-q for flow control, so
  // these cases also show that the program gets them as plain keys.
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
    // Keys wait until the tool has painted its title, so none is sent while it is still starting.
    ASSERT_TRUE(tmux.waitForRow(1, "key view", 10s));
    for (const KeyCase& key : everyKey()) {
      tmux.sendKeys({"C-l"});
      ASSERT_TRUE(tmux.waitForRow(1, "clear"));
      // The key, then a marker key: once the marker shows, the key has been decoded.
      tmux.sendKeys({key.tmuxKey, "a"});
      EXPECT_TRUE(tmux.waitForRow(3, "97")) << key.tmuxKey;
      // A key that decodes to nothing leaves the marker's 97 here in row 2, and one that falls
      // apart into two values pushes the marker below row 3. Both checks are EXPECTs, so one bad
      // key doesn't keep the rest from being tried.
      EXPECT_EQ(tmux.row(2), key.shown) << key.tmuxKey;
    }
  }
}

}  // namespace
}  // namespace telvaro::test

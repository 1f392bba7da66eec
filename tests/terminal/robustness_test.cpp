// Whatever the line sends and whatever is typed, the program keeps running: no byte from
// the remote and no key sequence ends it except the exit command answered "Y".
#include <gtest/gtest.h>

#include <random>

#include "support/scenario.h"

namespace telvaro::test {
namespace {

TEST(Robustness, RandomLineBytesAreShownAndNothingBreaks) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    Scenario s;
    s.startTerminal();
    std::mt19937 random(seed);
    for (int chunk = 0; chunk < 40; ++chunk) {
      std::string bytes(random() % 600, '\0');
      for (char& b : bytes) b = static_cast<char>(random());
      s.remote(2 + chunk * 0.5, bytes);
    }
    EXPECT_EQ(s.run(), -1) << "seed " << seed;
    EXPECT_GE(s.program.screen.row(), 1);
    EXPECT_LE(s.program.screen.row(), 24);
  }
}

TEST(Robustness, RandomKeysWhileTheLineIsBusyNeverEndTheProgram) {
  // Every extended code except Alt-X, with ordinary keys and received text in between.
  for (unsigned seed = 1; seed <= 20; ++seed) {
    Scenario s;
    s.startTerminal();
    std::mt19937 random(seed);
    for (int i = 0; i < 300; ++i) {
      double tick = 2 + i * 0.3;
      if (random() % 3 == 0) {
        int code = static_cast<int>(random() % 256);
        if (code == key::altX) code = key::altC;
        s.press(tick, code);
      } else {
        s.key(tick, KeyValue(1, static_cast<char>(random())));
      }
      if (i % 10 == 0) s.remote(tick, "data " + std::to_string(i) + "\r\n");
    }
    EXPECT_EQ(s.run(), -1) << "seed " << seed;
    EXPECT_FALSE(s.ended()) << "seed " << seed;
  }
}

}  // namespace
}  // namespace telvaro::test

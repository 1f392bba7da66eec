#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/netmodem/net_guard.h"

namespace telvaro {
namespace {

// A script on a virtual clock: at each time the program writes some bytes (or nothing),
// and the guard is ticked. The outcome: what reached the remote and whether it escaped.
struct Step {
  double at;
  std::string bytes;
};

struct Outcome {
  std::string sent;
  bool escaped = false;
  double escapedAt = -1;
};

Outcome play(const std::vector<Step>& steps, double guard = 1.0) {
  EscapeGuard g(guard);
  g.reset(0);
  Outcome o;
  for (const Step& s : steps) {
    if (g.tick(s.at, o.sent) && !o.escaped) {
      o.escaped = true;
      o.escapedAt = s.at;
    }
    g.feed(s.bytes, s.at, o.sent);
  }
  return o;
}

TEST(EscapeGuard, PlusesBetweenSilencesEscape) {
  Outcome o = play({{0.5, "data"}, {1.5, "+"}, {1.75, "+"}, {2, "+"}, {2.75, ""}, {3, ""}});
  EXPECT_EQ(o.sent, "data");
  EXPECT_TRUE(o.escaped);
  EXPECT_DOUBLE_EQ(o.escapedAt, 3);
}

TEST(EscapeGuard, PlusesWithoutTheSilencesAreData) {
  const std::pair<std::vector<Step>, std::string> cases[] = {
      {{{0.5, "data+++"}, {5, ""}}, "data+++"},  // no silence before
      {{{2, "+++x"}, {5, ""}}, "+++x"},          // no silence after
      {{{2, "+++"}, {2.5, "x"}, {5, ""}}, "+++x"},
      {{{2, "++++"}, {5, ""}}, "++++"},                      // four are no escape
      {{{2, "+"}, {3.5, "+"}, {3.6, "+"}, {6, ""}}, "+++"},  // too slow between pluses
      {{{0.2, "+++"}, {5, ""}}, "+++"},                      // too soon after going on line
  };
  for (const auto& [steps, sent] : cases) {
    Outcome o = play(steps);
    EXPECT_FALSE(o.escaped) << sent;
    EXPECT_EQ(o.sent, sent);
  }
}

TEST(EscapeGuard, HeldPlusesGoOutAsSoonAsTheyAreKnownToBeData) {
  EscapeGuard g(1.0);
  g.reset(0);
  std::string sent;
  g.feed("+", 2, sent);
  EXPECT_EQ(sent, "");
  ASSERT_TRUE(g.deadline());
  EXPECT_DOUBLE_EQ(*g.deadline(), 3);
  EXPECT_FALSE(g.tick(2.99, sent));
  EXPECT_EQ(sent, "");
  EXPECT_FALSE(g.tick(3, sent));
  EXPECT_EQ(sent, "+");
  EXPECT_FALSE(g.deadline());
  EXPECT_FALSE(g.holding());
}

TEST(EscapeGuard, ShorterGuardScalesEveryWait) {
  Outcome o = play({{0.11, "+++"}, {0.22, ""}}, 0.1);
  EXPECT_TRUE(o.escaped);
  EXPECT_EQ(o.sent, "");
}

}  // namespace
}  // namespace telvaro

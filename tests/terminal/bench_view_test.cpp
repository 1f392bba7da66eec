// The bench tools in the terminal loop on the virtual clock: where stamps go as lines come
// in pieces and messages come between them, and the hex view switched on and off between
// received bytes, nothing lost or out of order.
#include <gtest/gtest.h>

#include <string>

#include "platform/pc_keys.h"
#include "support/scenario.h"
#include "text/bench_text.h"

namespace telvaro::test {
namespace {

std::string stampAt(Scenario& s) {
  const std::tm now = s.clock.localTime();
  return stampText(now, 0);
}

TEST(BenchStamps, LeadEachLineWhateverPiecesItComesIn) {
  Scenario s;
  s.startTerminal();
  s.press(2, key::altC);
  s.press(3, key::altI);
  // Each toggle beeps for 4 ticks.
  s.remote(10, "one\rtw");
  s.remote(11, "o\r\r\x07three");
  // A message between: a line after the message starts there.
  s.press(12, key::altE);
  s.remote(20, "four\r");
  std::string stamp, later;
  s.at(10, [&] { stamp = stampAt(s); });
  s.at(20, [&] { later = stampAt(s); });
  s.run();
  EXPECT_EQ(s.row(1), "===TIMESTAMPS ON===") << s.screenText();
  EXPECT_EQ(s.row(2), stamp + "one");
  EXPECT_EQ(s.row(3), stamp + "two");
  EXPECT_EQ(s.row(4), "");  // an empty line has none
  EXPECT_EQ(s.row(5), stamp + "three");
  EXPECT_EQ(s.row(6), "===ECHO ON===");
  EXPECT_EQ(s.row(7), later + "four");  // the time that line came
  EXPECT_NE(later, stamp);
  EXPECT_EQ(s.row(25).substr(0, 2), "t^");
  EXPECT_EQ(s.program.screen.cell(2, 1).attr & 15, 8) << "the stamp is dark grey";
  EXPECT_EQ(s.program.screen.cell(2, 14).attr, 0x07) << "the text in the normal colours";
}

TEST(BenchHex, SwitchedBetweenBytesShowsEachByteOnceInOrder) {
  std::string bytes;
  for (int b = 0; b < 40; ++b) bytes += static_cast<char>(b * 7);
  Scenario s;
  s.startTerminal();
  s.press(2, key::altC);
  s.remote(3, "abc\r");
  // Bytes waiting when the key comes are shown as text first.
  s.remote(4, "de");
  s.press(4, key::altN);
  s.remote(5, bytes.substr(0, 21));
  s.remote(6, bytes.substr(21));
  s.press(7, key::altN);
  s.key(8, "\r");  // an empty answer: the view off
  s.remote(9, "xyz\r");
  s.run();
  EXPECT_EQ(s.row(1), "abc");
  EXPECT_EQ(s.row(2), "de");
  EXPECT_EQ(s.row(3), "===HEX VIEW ON=== (Alt-N: send hex)");
  auto shown = [](const std::string& row) {
    std::string text = row;
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  };
  EXPECT_EQ(s.row(4), shown(hexRowText(0, bytes.substr(0, 16))));
  EXPECT_EQ(s.row(5), shown(hexRowText(16, bytes.substr(16, 16))));
  EXPECT_EQ(s.row(6), shown(hexRowText(32, bytes.substr(32))));
  EXPECT_EQ(s.row(7), "===HEX VIEW OFF===");
  EXPECT_EQ(s.row(8), "xyz");
  EXPECT_EQ(s.sentAfterSetup(), "");
}

}  // namespace
}  // namespace telvaro::test

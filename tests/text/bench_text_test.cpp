// The bench views' formatting: stamps, where they go in a stream cut anywhere, the rows of
// the hex view, the send-hex answers and the fresh log names.
#include "text/bench_text.h"

#include <gtest/gtest.h>

#include <string>

namespace telvaro {
namespace {

std::tm timeOf(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(Stamps, ReadHoursToMilliseconds) {
  EXPECT_EQ(stampText(timeOf(2027, 1, 2, 9, 5, 7), 42), "09:05:07.042 ");
  EXPECT_EQ(stampText(timeOf(2027, 1, 2, 23, 59, 59), 999), "23:59:59.999 ");
}

TEST(Stamps, LeadEveryLineWhereverTheTextIsCut) {
  struct Case {
    std::string text, stamped;
  };
  const Case cases[] = {
      {"one\r\ntwo\r\n", "@one\r\n@two\r\n"},
      {"cr only\rnext\r", "@cr only\r@next\r"},
      {"lf only\nnext", "@lf only\n@next"},
      {"\r\n\r\nafter empty lines", "\r\n\r\n@after empty lines"},
      {"a\n\rb", "@a\n\r@b"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool due = true;
    EXPECT_EQ(stampLines(c.text, due, "@"), c.stamped);
    // Cut at every place, the pieces carry the state between them.
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      bool carried = true;
      std::string pieces = stampLines(c.text.substr(0, cut), carried, "@");
      pieces += stampLines(c.text.substr(cut), carried, "@");
      EXPECT_EQ(pieces, c.stamped) << "cut at " << cut;
    }
  }
  bool due = false;  // in the middle of a line
  EXPECT_EQ(stampLines("rest\r\nnew", due, "@"), "rest\r\n@new");
}

TEST(HexRows, ShowOffsetPairsAndTheBytesThemselves) {
  const std::string full = "0123456789abcdef";
  EXPECT_EQ(hexRowText(0x10, full),
            "00000010  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  0123456789abcdef");
  // A short row keeps the glyphs in their column; control bytes are there as they came.
  const std::string shortRow = hexRowText(0x1234560, std::string("\x1b[A\0\xff", 5));
  EXPECT_EQ(shortRow.substr(0, hexGlyphColumn - 1),
            "01234560  1b 5b 41 00 ff" + std::string(hexGlyphColumn - 1 - 24, ' '));
  EXPECT_EQ(shortRow.substr(hexGlyphColumn - 1), std::string("\x1b[A\0\xff", 5));
  EXPECT_EQ(hexRowText(0, full).size(), hexGlyphColumn - 1 + hexRowBytes);
  // More than a row's bytes: the first sixteen.
  EXPECT_EQ(hexRowText(0, full + "xyz"), hexRowText(0, full));
}

TEST(SendHex, TakesPairsInTheUsualSpellings) {
  struct Case {
    std::string answer;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"1b 5b 41", std::string("\x1b[A")},
      {"1b5b41", std::string("\x1b[A")},
      {"0x1b,0x5B  0X41", std::string("\x1b[A")},
      {"00 ff", std::string("\0\xff", 2)},
      {"  ", std::string()},
      {"1b 5", std::nullopt},
      {"1 b", std::nullopt},
      {"zz", std::nullopt},
      {"1b;5b", std::nullopt},
      {"10x1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(parseHexBytes(c.answer), c.bytes);
  }
}

TEST(SessionLogNames, ComeFromTheDateAndTime) {
  EXPECT_EQ(sessionLogName(timeOf(2027, 1, 2, 9, 5, 7)), "telvaro-20270102-090507.log");
}

}  // namespace
}  // namespace telvaro

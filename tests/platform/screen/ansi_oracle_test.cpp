// The ANSI emulation (its VT flavour) against libvterm: every sequence alone over a full
// screen, mixed streams, each stream split at every byte, and random streams. Every cell,
// the cursor and the answers for the line must agree. What differs on purpose (the BBS
// flavour's rules, C0 glyphs, concealed text, music) is tested in ansi_test.cpp instead.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/vterm_oracle.h"

namespace telvaro::test {
namespace {

// Rows 1 to 24 full of text (79 columns, so no row waits to wrap), attributes included,
// the cursor in the middle.
std::string background() {
  // Letters follow row plus column, so each row is the one above moved left by one: row 1 starts
  // with C, row 2 with D. No two of the 24 rows start alike, which makes a row or a cell moved by
  // mistake show up as a difference.
  std::string s = "\x1b[H";
  for (int r = 1; r <= 24; ++r) {
    // Only rows with r % 3 == 1 reset the pen, so row 3 adds its bold and colours to the reverse
    // of row 2. The period of three means rows moved by one or two places differ in attributes as
    // well as text.
    s += r % 3 == 0 ? "\x1b[1;33;44m" : r % 3 == 1 ? "\x1b[0m" : "\x1b[7m";
    for (int c = 1; c <= 79; ++c) s += static_cast<char>('A' + (r + c) % 26);
    // A line feed after row 24 would scroll row 1 away.
    if (r < 24) s += "\r\n";
  }
  return s + "\x1b[0m\x1b[12;40H";
}

// The name goes into failure messages, and mixedStream also looks for the one called DECOM, so
// that entry can't be renamed alone.
struct Stream {
  const char* name;
  std::string bytes;
};

const std::vector<Stream>& singleSequences() {
  // Some literals are cut after \x1b because a hex escape takes in every hex digit that follows:
  // "\x1b" "7" is ESC and then 7, while "\x1b7" would be read as one escape. The order counts too,
  // since mixedStream runs the entries one after another.
  static const std::vector<Stream> streams = {
      {"CUU", "\x1b[5A*"},
      {"CUU past the top", "\x1b[99A*"},
      {"CUD", "\x1b[3B*"},
      {"CUD past the bottom", "\x1b[99B*"},
      {"CUF", "\x1b[7C*"},
      {"CUF past the edge", "\x1b[200C*"},
      {"CUB", "\x1b[7D*"},
      {"CUB 0 is 1", "\x1b[0D*"},
      {"CNL", "\x1b[2E*"},
      {"CPL", "\x1b[2F*"},
      {"CHA", "\x1b[5G*"},
      {"HPA", "\x1b[70`*"},
      {"CUP", "\x1b[3;9H*"},
      {"CUP home", "\x1b[H*"},
      {"CUP row only", "\x1b[7H*"},
      {"CUP column only", "\x1b[;7H*"},
      {"CUP beyond", "\x1b[40;100H*"},
      {"HVP", "\x1b[20;60f*"},
      {"VPA", "\x1b[4d*"},
      {"VPR", "\x1b[4e*"},
      {"HPR", "\x1b[4a*"},
      {"ED 0", "\x1b[J"},
      {"ED 1", "\x1b[1J"},
      {"ED 2 leaves the cursor", "\x1b[2J*"},
      {"EL 0", "\x1b[K"},
      {"EL 1", "\x1b[1K"},
      {"EL 2", "\x1b[2K"},
      {"EL in colour", "\x1b[44m\x1b[K"},
      {"ICH", "\x1b[4@"},
      {"ICH past the edge", "\x1b[99@"},
      {"DCH", "\x1b[4P"},
      {"DCH past the edge", "\x1b[99P"},
      {"IL", "\x1b[3L"},
      {"IL past the bottom", "\x1b[40L"},
      {"DL", "\x1b[3M"},
      {"DL default", "\x1b[M"},
      {"ECH", "\x1b[5X"},
      {"ECH past the edge", "\x1b[99X"},
      {"REP", "x\x1b[5b"},
      {"REP wraps", "\x1b[12;70Hx\x1b[20b"},
      {"REP after a run of text", "abc\x1b[3b"},
      {"a run of text across column 80", "\x1b[12;60H" + std::string(45, 'r') + "s"},
      {"SGR bold", "\x1b[1mX"},
      {"SGR blink", "\x1b[5mX"},
      {"SGR reverse", "\x1b[7mX"},
      {"SGR colours", "\x1b[31;42mX\x1b[37;40mY"},
      {"SGR bright", "\x1b[93;104mX"},
      {"SGR bold colour", "\x1b[1;35mX\x1b[22mY"},
      {"SGR 0 and empty", "\x1b[1;31mX\x1b[0mY\x1b[1;31mZ\x1b[mW"},
      {"SGR 39 49", "\x1b[31;41mX\x1b[39mY\x1b[49mZ"},
      {"SGR 256 colours", "\x1b[38;5;3mX\x1b[48;5;12mY"},
      {"SGR passed over", "\x1b[3;4;9mX"},
      {"DECSC DECRC",
       "\x1b[31m\x1b"
       "7\x1b[H\x1b[0mX\x1b"
       "8*"},
      {"DECRC alone",
       "\x1b"
       "8*"},
      {"DSR 5", "\x1b[5n"},
      {"DSR 6", "\x1b[6n"},
      {"DA", "\x1b[c"},
      {"DA 0", "\x1b[0c"},
      {"DECSTBM and LF", "\x1b[5;10r\x1b[10;1H\n\n*"},
      {"DECSTBM and IND",
       "\x1b[5;10r\x1b[10;1H\x1b"
       "D*"},
      {"DECSTBM and RI",
       "\x1b[5;10r\x1b[5;1H\x1b"
       "M*"},
      {"DECSTBM and NEL",
       "\x1b[5;10r\x1b[10;4H\x1b"
       "E*"},
      {"DECSTBM bad", "\x1b[10;5r*"},
      {"DECSTBM reset", "\x1b[5;10r\x1b[r\x1b[24;1H\n*"},
      {"RI at the top", "\x1b[H\x1bM*"},
      {"IND at the bottom",
       "\x1b[24;1H\x1b"
       "D*"},
      {"LF below the margins", "\x1b[5;10r\x1b[24;1H\n*"},
      {"IL in margins", "\x1b[5;10r\x1b[7;3H\x1b[2L*"},
      {"DL in margins", "\x1b[5;10r\x1b[7;3H\x1b[2M*"},
      {"IL outside margins", "\x1b[5;10r\x1b[15;3H\x1b[2L*"},
      {"SU SD", "\x1b[3S\x1b[1T"},
      {"DECOM", "\x1b[5;10r\x1b[?6h\x1b[2;3H*\x1b[99B*"},
      {"DECAWM off", "\x1b[12;78Habcdef"},
      {"DECAWM on", "\x1b[?7l\x1b[?7h\x1b[12;78Habcdef"},
      {"DECAWM off keeps column 80", "\x1b[?7l\x1b[12;78Habcdef"},
      {"last column waits", "\x1b[12;80HX\x1b[6n"},
      {"last column then CR", "\x1b[12;80HX\r*"},
      {"wrap at the bottom", "\x1b[24;80HXY"},
      {"DECTCEM", "\x1b[?25l\x1b[?25h"},
      {"HT", "\x1b[12;1H\t*\t*"},
      {"HT to the edge", "\x1b[12;75H\t*"},
      {"HTS", "\x1b[12;5H\x1bH\x1b[12;1H\t*"},
      {"TBC 0", "\x1b[12;9H\x1b[g\x1b[12;1H\t*"},
      {"TBC 3", "\x1b[3g\x1b[12;1H\t*"},
      {"CHT", "\x1b[12;1H\x1b[3I*"},
      {"CBT", "\x1b[12;60H\x1b[2Z*"},
      {"CBT to column 1", "\x1b[12;5H\x1b[9Z*"},
      {"IRM", "\x1b[12;5H\x1b[4hXY\x1b[4lZ"},
      {"BS", "\b\b*"},
      {"BS at column 1", "\r\b*"},
      {"CR LF", "\r\n*"},
      {"VT FF", "\x0b\x0c*"},
      {"BEL", "\a*"},
      {"NUL", "a\0b"},
      {"DECALN", "\x1b#8"},
      {"RIS",
       "\x1b[31m\x1b"
       "c*"},
      {"charset", "\x1b(B\x1b)0*"},
      {"DEC line drawing in G0", "\x1b(0lqqk\r\nx`ax\r\nmqvj\x1b(BX"},
      {"DEC line drawing through SO",
       "\x1b)0\x0etwnu\x0fq\x0e"
       "fgyz{}~\x0fq"},
      {"unknown CSI", "\x1b[5y*"},
      {"unknown private", "\x1b[?1049h*"},
      {"intermediate", "\x1b[2 q*"},
      {"CAN ends a sequence",
       "\x1b[5\x18"
       "A*"},
      {"SUB ends a sequence",
       "\x1b[5\x1a"
       "A*"},
      {"ESC restarts", "\x1b[5\x1b[2C*"},
      {"CR inside CSI", "\x1b[2\rC*"},
      {"BS inside CSI", "\x1b[2\bC*"},
      {"LF inside CSI", "\x1b[2\nC*"},
  };
  return streams;
}

TEST(AnsiOracle, EachSequenceAloneMatchesLibvterm) {
  for (const Stream& s : singleSequences()) {
    // A new pair for each sequence keeps margins, modes and tab stops of one from reaching the
    // next, so a failure belongs to the sequence it names.
    OraclePair pair;
    pair.feed(background());
    pair.feed(s.bytes);
    EXPECT_EQ(pair.differences(), "") << s.name;
  }
}

// Pieces of what full-screen programs and BBS menus send, run one after another.
std::string mixedStream() {
  // The background is sent once, and what a sequence sets, such as tab stops or the pen, carries
  // over to those after it. That is why origin mode has to be ended by hand below: later entries
  // ask for cursor reports.
  std::string all = background();
  for (const Stream& s : singleSequences()) {
    all += s.bytes;
    // Cursor reports in origin mode are one of the known differences.
    if (std::string_view(s.name) == "DECOM") all += "\x1b[?6l";
  }
  return all;
}

// The shortest start of a stream that already differs, its last bytes made readable: what
// a failure's message shows.
std::string firstDifference(const std::string& stream) {
  // Bisection by length: the first low bytes agree and the first high bytes differ, until the two
  // are neighbours. The caller must pass a stream that differs, as the full length is not tested
  // here. With 8 bytes and a difference from byte 6 on, it tries 4 (agrees), 6 (differs) and 5
  // (agrees), and reports 6.
  std::size_t low = 0, high = stream.size();
  while (low + 1 < high) {
    const std::size_t mid = (low + high) / 2;
    // A pair keeps its state between feeds, so each length is replayed from the start on a new
    // one.
    OraclePair pair;
    pair.feed(stream.substr(0, mid));
    (pair.differences().empty() ? low : high) = mid;
  }
  std::string tail;
  // Shows at most 40 bytes, ending at the difference: for high = 100, bytes 60 to 99. Control
  // codes are written with a caret, code + 64, so CR (13) becomes ^M. The cast keeps bytes above
  // 127 from counting as controls where char is signed.
  for (char c : stream.substr(high > 40 ? high - 40 : 0, high > 40 ? 40 : high))
    tail += c == '\x1b'                          ? std::string("^[")
            : static_cast<unsigned char>(c) < 32 ? "^" + std::string(1, c + 64)
                                                 : std::string(1, c);
  return "first differs after byte " + std::to_string(high) + ": ..." + tail;
}

bool differsWhole(const std::vector<std::string>& pieces) {
  OraclePair pair;
  // The pieces share one pair, and the comparison comes after the last of them, so a difference
  // that a later piece wipes out does not count.
  for (const std::string& piece : pieces) pair.feed(piece);
  return !pair.differences().empty();
}

// The fewest of a random stream's pieces that still differ, made readable: each piece left
// out in turn while the rest go on differing.
std::string smallestDifference(std::vector<std::string> pieces) {
  // Passes go on until one removes nothing, because losing a piece can make an earlier one
  // needless. The result is a list from which no single piece can be dropped. If b and d are
  // needed out of a b c d, the first pass drops a and c, and the second drops nothing and ends the
  // loop.
  for (bool shorter = true; shorter;) {
    shorter = false;
    for (std::size_t at = 0; at < pieces.size();) {
      std::vector<std::string> fewer = pieces;
      fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(at));
      if (differsWhole(fewer)) {
        // The index stays where it is after a removal, since the next piece has moved into that
        // place.
        pieces = std::move(fewer);
        shorter = true;
      } else {
        ++at;
      }
    }
  }
  std::string shown = "the fewest pieces that differ:";
  for (const std::string& piece : pieces) {
    shown += " ";
    for (char c : piece)
      shown += c == '\x1b'                          ? std::string("^[")
               : static_cast<unsigned char>(c) < 32 ? "^" + std::string(1, c + 64)
                                                    : std::string(1, c);
  }
  return shown;
}

TEST(AnsiOracle, MixedStreamMatchesLibvterm) {
  OraclePair pair;
  pair.feed(mixedStream());
  EXPECT_EQ(pair.differences(), "");
}

TEST(AnsiOracle, EveryByteSplitMatchesTheWhole) {
  for (const Stream& s : singleSequences()) {
    // A short cursor move stands in for the background, and it is split as well. For CUU the
    // stream is 8 + 5 = 13 bytes, which gives 12 splits, each with bytes on both sides.
    const std::string stream = "\x1b[12;40H" + s.bytes;
    for (std::size_t at = 1; at < stream.size(); ++at) {
      OraclePair pair;
      pair.feed(stream.substr(0, at));
      pair.feed(stream.substr(at));
      const std::string d = pair.differences();
      EXPECT_EQ(d, "") << s.name << " split at " << at;
      // One failing split is enough for a sequence; the loop goes on with the next sequence.
      if (!d.empty()) break;
    }
  }
}

// 200 streams here; bench/ansi.sh runs many more (TELVARO_ORACLE_SEEDS) and prints how many
// differ.
TEST(AnsiOracle, RandomStreamsMatchLibvterm) {
  const char* asked = std::getenv("TELVARO_ORACLE_SEEDS");
  // Text that strtoul can't read as a number gives 0, and then no stream is run.
  const unsigned seeds = asked ? static_cast<unsigned>(std::strtoul(asked, nullptr, 10)) : 200;
  unsigned differing = 0;
  std::string first;
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    OraclePair pair;
    const std::string stream = randomAnsiStream(seed, 60);
    // In pieces of varying size, as a line delivers them.
    for (std::size_t at = 0; at < stream.size();) {
      // Sizes run from 1 to 37, so the loop always moves on, and they depend on the seed, so a
      // failing run can be repeated exactly. Seed 1 starts with pieces of 2, 16 and 17 bytes. At
      // the end substr cuts the piece to what is left.
      const std::size_t piece = 1 + (at * 7 + seed) % 37;
      pair.feed(stream.substr(at, piece));
      at += piece;
    }
    const std::string d = pair.differences();
    if (d.empty()) continue;
    // Only the first failing seed is narrowed down, because both searches replay the stream many
    // times. The later ones are just counted.
    if (differing++ == 0)
      first = "seed " + std::to_string(seed) + ", " + firstDifference(stream) + "\n" +
              smallestDifference(randomAnsiPieces(seed, 60)) + "\n" + d;
  }
  EXPECT_EQ(differing, 0u) << differing << " of " << seeds << " streams differ; the first:\n"
                           << first;
  std::printf("%u of %u random streams differ from libvterm\n", differing, seeds);
}

}  // namespace
}  // namespace telvaro::test

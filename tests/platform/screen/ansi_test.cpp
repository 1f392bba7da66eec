// The ANSI emulation where it is its own: the BBS flavour's rules, C0 codes as glyphs,
// the pen as a cell's attribute, the answers for the line, dropped sequences and music.
// What libvterm can judge is in ansi_oracle_test.cpp.
#include "platform/screen/ansi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace telvaro {
namespace {

// Checks the emulation against fixed expectations: cursor places, cell attributes, answers,
// dropped sequences and tunes. Emulated ties a screen, an emulation and its output together, and
// feed returns the object so that calls can be chained. State lasts from one feed to the next, so
// tests can look at the screen halfway through a stream, and table-driven tests build a new
// Emulated for each case. Without options it runs the BBS flavour; the VT tests ask for theirs.
struct Emulated {
  Screen screen;
  AnsiEmulation emulation;
  AnsiOutput out;
  // The options are fixed when the emulation is built. The tests give them in order: the flavour,
  // whether music plays, and the normal attribute that a reset returns to.
  explicit Emulated(AnsiOptions options = {}) : emulation(options) {}
  Emulated& feed(std::string_view bytes) {
    emulation.feed(screen, bytes, out);
    return *this;
  }
  std::string row(int r) const {
    std::string t = screen.rowText(r);
    // For a blank row npos + 1 wraps to 0 and the result is an empty string.
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
  }
};

struct Position {
  int row, column;
};

// Two tests share this type. In the dropped-sequence test the end column also decides whether the
// whole screen is compared.
struct CursorCase {
  const char* name;
  std::string bytes;
  Position end;
};

TEST(AnsiBbs, MovesTheCursorAsBbsArtExpects) {
  // In the BBS flavour a character in column 80 moves the cursor on at once: X at 5;80 leaves it
  // at 6;1, and at 24;80 the screen scrolls and it stays in row 24. With DECAWM off both X and Y
  // land in column 80.
  const CursorCase cases[] = {
      {"column 80 wraps at once", "\x1b[5;80HX", {6, 1}},
      {"column 80 of row 24 scrolls at once", "\x1b[24;80HX", {24, 1}},
      {"ED 2 homes", "\x1b[10;10H\x1b[2J", {1, 1}},
      {"form feed homes", "\x1b[10;10H\f", {1, 1}},
      {"CSI s and u", "\x1b[7;9H\x1b[s\x1b[20;1H\x1b[u", {7, 9}},
      {"CSI u with nothing saved", "\x1b[7;9H\x1b[u", {1, 1}},
      {"cursor stays off row 25", "\x1b[30;1H", {24, 1}},
      {"line feed at row 24 stays there", "\x1b[24;5H\n", {24, 5}},
      {"DECAWM off keeps column 80", "\x1b[?7l\x1b[5;80HXY", {5, 80}},
  };
  for (const auto& c : cases) {
    Emulated run;
    run.feed(c.bytes);
    EXPECT_EQ(run.screen.row(), c.end.row) << c.name;
    EXPECT_EQ(run.screen.column(), c.end.column) << c.name;
  }
}

// Where libvterm is not a VT100 (xterm agrees with the VT100 in each): a control that
// leaves the cursor where it is still ends a wait in column 80, so the next character
// lands in column 80 again; DECSTBM's bottom of 0 is its default, the last row.
TEST(AnsiVt, WhereLibvtermIsNotAVt100) {
  struct Case {
    const char* name;
    std::string bytes;
    Position next;  // where the next character lands
  };
  const Case cases[] = {
      {"line feed at the bottom margin", "\x1b[24;80HX\n", {24, 80}},
      {"vertical tab at the bottom margin", "\x1b[24;80HX\x0b", {24, 80}},
      {"IND at the bottom margin", "\x1b[24;80HX\x1b" "D", {24, 80}},
      {"RI at the top margin", "\x1b[1;80HX\x1bM", {1, 80}},
      {"RI at a top margin of 5", "\x1b[5;10r\x1b[5;80HX\x1bM", {5, 80}},
      {"CUF against the edge", "\x1b[7;80HX\x1b[C", {7, 80}},
      {"CUP to where it is", "\x1b[7;80HX\x1b[7;80H", {7, 80}},
      {"DECSTBM 14;0 is 14 to 24", "\x1b[13;1Hrow 13\x1b[14;0r\x1b[24;80HX\x1b[30B\n", {24, 80}},
  };
  for (const Case& c : cases) {
    Emulated run(AnsiOptions{AnsiFlavour::Vt, true, 0x07});
    run.feed(c.bytes);
    // Y shows whether the wait in column 80 has ended. If it were still on, Y would wrap to column
    // 1 instead of replacing X.
    run.feed("Y");
    EXPECT_EQ(run.screen.cell(c.next.row, c.next.column).ch, 'Y') << c.name;
    // Picks out the DECSTBM case by its text. Row 13 lies just above the region 14 to 24, so the
    // line feed in row 24 must not move it; scrolling the whole screen would carry it to row 12.
    if (c.bytes.find("row 13") != std::string::npos) {
      EXPECT_EQ(run.row(13), "row 13") << c.name << ": the margins kept row 13";
    }
  }
}

// A change of column mode (the width stays 80) clears the screen, the margins and homes the
// cursor, as on a VT100; vttest counts on it.
TEST(AnsiVt, ColumnModeClearsTheScreen) {
  Emulated run(AnsiOptions{AnsiFlavour::Vt, true, 0x07});
  // The reset form is sent with no ?3h before it, so the clearing must not depend on the mode
  // having been set.
  run.feed("\x1b[5;10r\x1b[7;3Htext\x1b[?3l");
  EXPECT_EQ(run.row(7), "");
  EXPECT_EQ(run.screen.row(), 1);
  run.feed("\x1b[24;1H\n");  // no margins: the whole screen scrolls
  EXPECT_EQ(run.screen.row(), 24);
}

TEST(AnsiBbs, FormFeedAndEd2ClearRowsOneToTwentyFourOnly) {
  for (const char* clear : {"\f", "\x1b[2J"}) {
    Emulated run;
    // Written straight to the screen, because the stream can't bring the cursor to row 25.
    run.screen.put(25, 1, 'S');
    run.feed("\x1b[1;1Htext\x1b[24;1Hmore").feed(clear);
    EXPECT_EQ(run.row(1), "") << clear;
    EXPECT_EQ(run.row(24), "") << clear;
    EXPECT_EQ(run.row(25), "S") << clear;
  }
}

TEST(AnsiBbs, RowTwentyFiveIsNeverTouched) {
  Emulated run;
  for (int c = 1; c <= 80; ++c) run.screen.put(25, c, '=');
  // Line inserts and deletes, an erase, scrolls in both directions, the alignment pattern and a
  // wrap at 24;80 each work at or across the bottom row. The 30 lines that follow are more than
  // the 24 rows, so the screen is sure to scroll.
  run.feed(
      "\x1b[24;1H\x1b[5L\x1b[5M\x1b[J\x1b[2S\x1b[2T\x1b"
      "D\x1b#8\x1b[99B\x1b[24;80Hxy");
  for (int k = 0; k < 30; ++k) run.feed("line\r\n");
  EXPECT_EQ(run.row(25), std::string(80, '='));
}

TEST(AnsiBbs, ControlsItDoesNotActOnAreGlyphs) {
  Emulated run;
  std::string codes;
  // Leaves out BEL, the codes 8 to 13 (BS to CR) and ESC, which are acted on. That makes 23 codes,
  // 24 with DEL, so they fit in one row.
  for (int c = 1; c < 32; ++c)
    if (c != 7 && !(c >= 8 && c <= 13) && c != 27) codes += static_cast<char>(c);
  codes += '\x7f';
  run.feed(codes);
  EXPECT_EQ(run.screen.rowText(1).substr(0, codes.size()), codes);
  EXPECT_EQ(run.out.bells, 0);
  // NUL is padding: nothing written, nothing moved.
  run.feed(std::string("\r\0A", 3));
  // CR went back to column 1, so A replaces the first glyph there; a NUL that took up a cell would
  // have pushed A to column 2.
  EXPECT_EQ(run.screen.cell(1, 1).ch, 'A');
  run.feed("\a\a");
  EXPECT_EQ(run.out.bells, 2);
}

TEST(AnsiBbs, HighBytesAreCodePage437Glyphs) {
  Emulated run;
  // 0x9B is the one-byte form of CSI in 8-bit terminals, but here it must print as a glyph. The
  // two blanks come from the cursor move.
  run.feed("\xc9\xcd\xbb\x9b\x1b[2C\xb0");
  EXPECT_EQ(run.row(1), "\xc9\xcd\xbb\x9b  \xb0");
}

struct PenCase {
  const char* name;
  std::string sgr;
  std::uint8_t attr;
};

TEST(AnsiPen, SgrMakesTheSixteenColourAttribute) {
  // Reverse swaps the halves of the attribute: 33;44 is 0x16 and becomes 0x61. Bold acts before
  // the swap, so 0x0F turns into 0xF0. Blink adds 8 to the background: red 4 becomes C, 0xC7. The
  // 256-colour numbers are in SGR order, so 9 is bright red, C, and 4 is blue, 1. Direct colour
  // must take its three numbers with it, or the 1 would switch bold on; only the 33 after them
  // counts.
  const PenCase cases[] = {
      {"normal", "", 0x07},
      {"red on blue (PC colour numbers)", "\x1b[31;44m", 0x14},
      {"bold is high intensity", "\x1b[1;32m", 0x0A},
      {"blink is a bright background", "\x1b[5;41m", 0xC7},
      {"reverse swaps", "\x1b[33;44;7m", 0x61},
      {"bold then reverse: the bright colour behind", "\x1b[1;7m", 0xF0},
      {"concealed takes the background's colour", "\x1b[36;45;8m", 0x55},
      {"bright foreground", "\x1b[94m", 0x09},
      {"bright background", "\x1b[103m", 0xE7},
      {"0 resets", "\x1b[1;5;7;31;42m\x1b[0m", 0x07},
      {"empty resets", "\x1b[1;31m\x1b[m", 0x07},
      {"22 25 27 28 undo", "\x1b[1;5;7;8;22;25;27;28m", 0x07},
      {"39 and 49", "\x1b[35;46m\x1b[39;49m", 0x07},
      {"256 colours keep the first 16", "\x1b[38;5;9;48;5;4m", 0x1C},
      {"direct colour is passed over", "\x1b[38;2;1;2;3;33m", 0x06},
      {"underline and italic change nothing", "\x1b[3;4;32m", 0x02},
  };
  for (const auto& c : cases) {
    Emulated run;
    run.feed(c.sgr + "X");
    EXPECT_EQ(int(run.screen.cell(1, 1).attr), int(c.attr)) << c.name;
  }
}

TEST(AnsiPen, ResetComesBackToTheNormalColours) {
  Emulated run(AnsiOptions{AnsiFlavour::Bbs, true, 0x1E});
  // The erase fills the row with the pen's colours. Column 40 was never written to, so its 0x1E
  // can only come from there.
  run.feed("\x1b[31mA\x1b[0mB\x1b[2K");
  EXPECT_EQ(int(run.screen.cell(1, 2).attr), 0x1E);
  EXPECT_EQ(int(run.screen.cell(1, 40).attr), 0x1E);
}

TEST(AnsiPen, TheScreenKeepsItsOwnAttributeForTheProgram) {
  Emulated run;
  run.screen.setAttribute(0x1F);
  run.feed("\x1b[31;42mX");
  // The emulation draws with its own pen and must leave this attribute as the program set it.
  EXPECT_EQ(int(run.screen.attribute()), 0x1F);
  run.feed("Y");
  EXPECT_EQ(int(run.screen.cell(1, 2).attr), 0x24);  // the pen goes on
}

struct AnswerCase {
  const char* name;
  std::string bytes;
  std::string answer;
};

TEST(AnsiAnswers, ReportsGoToTheLine) {
  // In origin mode row 3 under a top margin of 5 is screen row 7, yet the report says 3. In the
  // restored case row 5 is saved, the top margin moves to 10 and the cursor comes back to row 5;
  // counting would give 5 - 10 + 1 = -4, so the answer is held at row 1.
  const AnswerCase cases[] = {
      {"DSR 5", "\x1b[5n", "\x1b[0n"},
      {"DSR 6, the BBS's ANSI probe", "\x1b[12;34H\x1b[6n", "\x1b[12;34R"},
      {"DSR 6 at home", "\x1b[6n", "\x1b[1;1R"},
      {"DSR 6 in origin mode counts from the top margin", "\x1b[5;10r\x1b[?6h\x1b[3;4H\x1b[6n",
       "\x1b[3;4R"},
      {"DSR 6 in origin mode above the margin (a restored place) is row 1",
       "\x1b[5;10r\x1b[?6h\x1b"
       "7\x1b[10;20r\x1b"
       "8\x1b[6n",
       "\x1b[1;1R"},
      {"DA as a VT100", "\x1b[c", "\x1b[?1;2c"},
      {"secondary DA is not a VT100's", "\x1b[>c", ""},
      {"other DSR", "\x1b[15n\x1b[?6n", ""},
  };
  for (const auto& c : cases) {
    Emulated run;
    run.feed(c.bytes);
    EXPECT_EQ(run.out.answer, c.answer) << c.name;
  }
}

TEST(AnsiDropped, BadSequencesGoWholeAndLeaveTheScreen) {
  const CursorCase cases[] = {
      {"unknown final", "\x1b[5y", {3, 3}},
      {"colon parameters", "\x1b[38:5:1mQ", {3, 4}},
      {"seventeen parameters", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17H", {3, 3}},
      {"longer than the bound", "\x1b[" + std::string(80, '1') + "H", {3, 3}},
      {"parameter after an intermediate", "\x1b[ 5H", {3, 3}},
      {"private marker late", "\x1b[5?H", {3, 3}},
      {"high byte inside", "\x1b[5\xb0H", {3, 3}},
      {"unknown escape", "\x1bZ", {3, 3}},
      {"charset designation", "\x1b(B", {3, 3}},
      {"cancelled", "\x1b[5\x18", {3, 3}},
  };
  for (const auto& c : cases) {
    Emulated run;
    run.feed("\x1b[3;3H");
    // A copy taken before the sequence, so the comparison covers every cell and not just the
    // cursor.
    const Screen before = run.screen;
    run.feed(c.bytes);
    EXPECT_EQ(run.screen.row(), c.end.row) << c.name;
    EXPECT_EQ(run.screen.column(), c.end.column) << c.name;
    // Column 3 means nothing was printed. The colon case prints its Q and ends in column 4, so its
    // screen can't be equal.
    if (c.end.column == 3) {
      EXPECT_TRUE(run.screen == before) << c.name;
    }
    // Shows that the parser is back to plain text: a sequence still open would swallow the o.
    run.feed("ok");
    EXPECT_EQ(run.screen.rowText(3).substr(c.end.column - 1, 2), "ok") << c.name;
  }
}

// DEC's line drawing, as curses draws boxes for TERM=vt100 (G1 through SO and SI) and
// for others (G0), in code page 437's box glyphs; as ANSI-BBS, SO and SI stay glyphs.
TEST(AnsiGlyphs, DecLineDrawingIsCodePage437Boxes) {
  Emulated vt(AnsiOptions{AnsiFlavour::Vt, true, 0x07});
  // Row 1 reaches the line drawing through G1, between SO and SI, so the q after SI is a plain
  // letter. Row 2 puts it in G0 until ESC ( B, which is why its ~ stays a tilde, while in row 3
  // the same ~ is a dot.
  vt.feed("\x1b)0\x0elqk\x0fq\r\n\x1b(0xax\x1b(B~\r\n\x0e~{}\x0f");
  EXPECT_EQ(vt.row(1), "\xda\xc4\xbfq");
  EXPECT_EQ(vt.row(2), "\xb3\xb1\xb3~");
  EXPECT_EQ(vt.row(3), "\xfa\xe3\x9c");
  Emulated bbs;
  bbs.feed("\x1b)0\x0eq\x0f");
  EXPECT_EQ(bbs.row(1), "\x0eq\x0f");
}

TEST(AnsiVt, TheHostChoosesTheCursorKeys) {
  Emulated run(AnsiOptions{AnsiFlavour::Vt, true, 0x07});
  EXPECT_FALSE(run.emulation.applicationCursorKeys());
  run.feed("\x1b[?1h\x1b=");
  EXPECT_TRUE(run.emulation.applicationCursorKeys());
  run.feed("\x1b[?1l");
  EXPECT_FALSE(run.emulation.applicationCursorKeys());
  run.feed(
      "\x1b[?1h\x1b"
      "c");  // a full reset ends it
  EXPECT_FALSE(run.emulation.applicationCursorKeys());
}

TEST(AnsiDropped, NumbersBeyondTheLimitChangeNothingMore) {
  Emulated run;
  // These numbers don't fit in 64 bits, so they have to stop at a limit while being read; a
  // wrapped value could land anywhere. The cursor then stops at the last row and column.
  run.feed("\x1b[99999999999999999999;99999999999999999999H");
  EXPECT_EQ(run.screen.row(), 24);
  EXPECT_EQ(run.screen.column(), 80);
}

TEST(AnsiMusic, IsConsumedAndItsNotesComeBack) {
  const std::vector<std::string> forms = {"\x1b[N", "\x1b[|", "\x1b[M"};
  for (const std::string& form : forms) {
    Emulated run;
    run.feed("A" + form +
             "MFT120O3L4CE8P4\x0e"
             "B");
    EXPECT_EQ(run.row(1), "AB") << form;
    // Notes are pairs of hertz and milliseconds. T120 makes a quarter 60000 / 120 = 500 ms, so C
    // lasts 500 and E8 half of that. P4 is a rest, written as frequency 0.
    const std::vector<AnsiNote> expected = {{262, 500}, {330, 250}, {0, 500}};
    EXPECT_EQ(run.out.tune, expected) << form;
  }
}

TEST(AnsiMusic, NotesLengthsAndOctaves) {
  Emulated run;
  run.feed("\x1b[NT240L8O4A>A<<A#B-.N0\x0e");
  // At T240 an eighth is 125 ms. From octave 4, > goes up to 5 and << down to 3, where A# and B-
  // are the same 466 Hz. The dot makes 125 into 187.5, rounded to 188, and N0 is a rest.
  const std::vector<AnsiNote> expected = {
      {880, 125}, {1760, 125}, {466, 125}, {466, 188}, {0, 125}};
  EXPECT_EQ(run.out.tune, expected);
}

TEST(AnsiMusic, SilentWhenTurnedOff) {
  Emulated run(AnsiOptions{AnsiFlavour::Bbs, false, 0x07});
  // The string is still consumed with music off: only Z may reach the screen.
  run.feed("\x1b[NCDE\x0eZ");
  EXPECT_TRUE(run.out.tune.empty());
  EXPECT_EQ(run.row(1), "Z");
}

TEST(AnsiMusic, BareCsiMFollowedByTextIsDeleteLine) {
  Emulated run;
  run.feed("one\r\ntwo\r\nthree\x1b[2;1H");
  // The letters of "bad" could be notes, so the emulation can't decide before the w. Then the line
  // has to go first and the held text be printed after it, or the delete would take the text away
  // too.
  run.feed("\x1b[Mbad words\x1b[5;1Hx");  // "bad words": not a tune (w)
  EXPECT_EQ(run.row(1), "one");
  EXPECT_EQ(run.row(2), "bad words");  // "three" moved up and was overwritten
  EXPECT_EQ(run.row(5), "x");
  EXPECT_TRUE(run.out.tune.empty());
}

TEST(AnsiMusic, EndedStreamSettlesAsDeleteLine) {
  Emulated run;
  run.feed("one\r\ntwo\x1b[1;1H\x1b[M");
  EXPECT_EQ(run.row(1), "one");  // still waiting
  // With no more bytes to come, settle decides the waiting CSI M as a delete line, and row 2 moves
  // up.
  run.emulation.settle(run.screen, run.out);
  EXPECT_EQ(run.row(1), "two");
}

TEST(AnsiMusic, SplitAtEveryByteGivesTheSameTune) {
  // Holds two tunes and a CSI M with a parameter, which is a delete line at once. The output is
  // not cleared between feeds, so the notes from both halves gather in one list.
  const std::string stream = "x\x1b[MFT150L8CDEFG\x0ey\x1b[|O2C\x0ez\x1b[1Mq";
  Emulated whole;
  whole.feed(stream);
  for (std::size_t at = 1; at < stream.size(); ++at) {
    Emulated split;
    split.feed(stream.substr(0, at)).feed(stream.substr(at));
    EXPECT_TRUE(split.screen == whole.screen) << at;
    EXPECT_EQ(split.out.tune, whole.out.tune) << at;
  }
}

TEST(AnsiMusic, AStringWithNoEndBecomesTextAgainAfterTheBound) {
  Emulated run;
  // Exactly musicLimit characters with no end are dropped without a tune, and the next one, s, is
  // already text.
  run.feed("\x1b[N" + std::string(AnsiEmulation::musicLimit, 'C') + "shown");
  EXPECT_EQ(run.row(1), "shown");
  EXPECT_TRUE(run.out.tune.empty());
}

}  // namespace
}  // namespace telvaro

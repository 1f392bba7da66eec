// Code page 437 glyphs and the host keyboard decoder: what the host terminal shows for a
// byte, and which PC key value a host key sequence becomes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/screen/cp437.h"
#include "platform/host/key_decode.h"

namespace telvaro {
namespace {

// Codes below 32 have glyphs of their own here instead of acting as controls. 0 shows as a blank
// like 32, and 255 as the no-break space U+00A0, the first code point after the C1 controls.
TEST(Cp437, KnownGlyphs) {
  struct Case {
    int byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {0, U' '},        {1, U'☺'},   {2, U'☻'},   {3, U'♥'},   {7, U'•'},   {10, U'◙'},
      {13, U'♪'},       {16, U'►'},  {17, U'◄'},  {19, U'‼'},  {26, U'→'},  {27, U'←'},
      {31, U'▼'},       {32, U' '},  {65, U'A'},  {126, U'~'}, {127, U'⌂'}, {128, U'Ç'},
      {155, U'¢'},      {176, U'░'}, {179, U'│'}, {186, U'║'}, {196, U'─'}, {201, U'╔'},
      {205, U'═'},      {217, U'┘'}, {219, U'█'}, {225, U'ß'}, {227, U'π'}, {254, U'■'},
      {255, U'\u00A0'},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cp437ToUnicode(static_cast<std::uint8_t>(c.byte)), c.glyph) << "byte " << c.byte;
}

// A glyph in the C0 or C1 range would act on the host terminal instead of being drawn, and two
// bytes with one glyph could not be told apart when a typed character is mapped back.
TEST(Cp437, NoByteIsAHostControlAndGlyphsAreDistinct) {
  std::set<char32_t> seen;
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) {
    char32_t cp = cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_GE(cp, 0x20u) << "C0 control for byte " << b;
    EXPECT_FALSE(cp >= 0x7F && cp <= 0x9F) << "DEL or C1 control for byte " << b;
    // Byte 0 is left out of the set because it shares the blank with byte 32; recording it would
    // make 32 fail as a repeat.
    if (b != 0) {
      EXPECT_TRUE(seen.insert(cp).second) << "glyph of byte " << b << " repeats";
    }
  }
}

TEST(Cp437, TypedCharactersMapBack) {
  EXPECT_EQ(unicodeToCp437(U'╔'), 201);
  EXPECT_EQ(unicodeToCp437(U'é'), 130);
  EXPECT_EQ(unicodeToCp437(U'☺'), 1);
  EXPECT_EQ(unicodeToCp437(U' '), 32);  // not the NUL that shares its glyph
  EXPECT_EQ(unicodeToCp437(U'€'), std::nullopt);
}

using TimePoint = KeyDecoder::TimePoint;
// A fixed moment from which the tests count. Time is handed to the decoder as an argument, so
// waits are simulated and no test has to sleep.
const TimePoint t0{std::chrono::seconds(100)};

// Every key the input gives, with the Escape wait run out at the end.
std::vector<KeyValue> decodeAll(KeyDecoder& decoder, std::string_view input) {
  // The whole input arrives at t0. The first pass takes the keys that can be settled at once; the
  // second asks one second later, when an unfinished sequence is given up. A lone "\x1b" therefore
  // yields nothing in the first pass and the Escape key in the second.
  decoder.feed(input, t0);
  std::vector<KeyValue> keys;
  for (TimePoint now : {t0, t0 + std::chrono::seconds(1)})
    for (KeyValue k = decoder.next(now); !k.empty(); k = decoder.next(now)) keys.push_back(k);
  return keys;
}

// A new decoder for each input, so nothing half read in one case can leak into the next.
std::vector<KeyValue> decodeAll(std::string_view input) {
  KeyDecoder decoder;
  return decodeAll(decoder, input);
}

KeyValue ext(int code) {
  return extendedKey(code);
}

struct KeyCase {
  // A std::string and not a C string, because a NUL is a valid input byte and would end a literal
  // early.
  std::string input;
  std::vector<KeyValue> keys;
};

void expectCases(const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    std::string shown;
    // Read as unsigned char, since a byte from 0x80 up could be negative as a plain char and would
    // then be taken for a control. A control byte is shown with a caret: 1 becomes "^A", because 1
    // + 64 is 65.
    for (unsigned char ch : c.input)
      shown += ch == 0x1b ? std::string("ESC")
               : ch < 32  ? "^" + std::string(1, char(ch + 64))
                          : std::string(1, char(ch));
    if (shown.size() > 60) shown = shown.substr(0, 60) + "...";
    EXPECT_EQ(decodeAll(c.input), c.keys) << "input " << shown;
  }
}

// F1 to F10 give 59 to 68 alone, 84 to 93 with Shift, 94 to 103 with Ctrl and 104 to 113 with Alt.
// "\x1b[17;3~" is F6 with modifier 3, which is Alt, so 104 + 5 = 109. Modifier 7 holds both Ctrl
// and Alt, and Alt wins. F12 gives 114 with or without Ctrl.
TEST(KeyDecode, FunctionKeysWithModifiers) {
  expectCases({
      {"\x1bOP", {ext(59)}},
      {"\x1bOS", {ext(62)}},
      {"\x1b[11~", {ext(59)}},
      {"\x1b[15~", {ext(63)}},
      {"\x1b[21~", {ext(68)}},
      {"\x1b[[A", {ext(59)}},
      {"\x1b[1;2P", {ext(84)}},
      {"\x1b[21;2~", {ext(93)}},
      {"\x1bO2P", {ext(84)}},
      {"\x1b[1;5P", {ext(94)}},
      {"\x1b[21;5~", {ext(103)}},
      {"\x1b[1;3P", {ext(104)}},
      {"\x1b[21;3~", {ext(113)}},
      {"\x1b[17;3~", {ext(109)}},
      {"\x1b[1;7P", {ext(104)}},
      {"\x1b[24~", {ext(114)}},
      {"\x1b[24;5~", {ext(114)}},
      {"\x1b[23~", {ext(133)}},
  });
}

// Terminals spell the same key in several ways, and all the spellings of Home listed here must
// give 71. Ctrl has codes of its own, while Shift is ignored on these keys: modifier 2 on Up still
// gives 72, and modifier 6, Ctrl with Shift, gives the Ctrl code 119.
TEST(KeyDecode, CursorAndEditingKeys) {
  expectCases({
      {"\x1b[H", {ext(71)}},     {"\x1bOH", {ext(71)}},     {"\x1b[1~", {ext(71)}},
      {"\x1b[7~", {ext(71)}},    {"\x1b[A", {ext(72)}},     {"\x1bOA", {ext(72)}},
      {"\x1b[5~", {ext(73)}},    {"\x1b[D", {ext(75)}},     {"\x1bOC", {ext(77)}},
      {"\x1b[F", {ext(79)}},     {"\x1b[4~", {ext(79)}},    {"\x1b[B", {ext(80)}},
      {"\x1b[6~", {ext(81)}},    {"\x1b[2~", {ext(82)}},    {"\x1b[3~", {ext(83)}},
      {"\x1b[1;5D", {ext(115)}}, {"\x1b[1;5C", {ext(116)}}, {"\x1b[1;5F", {ext(117)}},
      {"\x1b[6;5~", {ext(118)}}, {"\x1b[1;5H", {ext(119)}}, {"\x1b[5;5~", {ext(132)}},
      {"\x1b[Z", {ext(15)}},     {"\x1b[1;2A", {ext(72)}},  {"\x1b[1;6H", {ext(119)}},
  });
}

TEST(KeyDecode, AltKeysAsEscapePrefix) {
  const std::pair<char, int> cases[] = {
      {'q', 16},  {'w', 17},  {'e', 18},  {'E', 18}, {'r', 19}, {'t', 20}, {'y', 21},
      {'p', 25},  {'s', 31},  {'d', 32},  {'f', 33}, {'j', 36}, {'k', 37}, {'l', 38},
      {'z', 44},  {'x', 45},  {'c', 46},  {'v', 47}, {'m', 50}, {'a', 30}, {'1', 120},
      {'9', 128}, {'0', 129}, {'=', 131}, {'O', 24},  // Alt-Shift-O, once nothing follows
      {'P', 25},  {'X', 45},  {']', 27},              // not a control string alone
  };
  // The characters O, P, X and ] also open longer sequences after an Escape, so they become Alt
  // keys only in the late pass of decodeAll, once nothing has followed them.
  for (const auto& [ch, code] : cases)
    EXPECT_EQ(decodeAll(std::string{'\x1b', ch}), std::vector<KeyValue>{ext(code)}) << ch;
}

// Control bytes pass through as they are, with two exceptions: 0x7F becomes a backspace, and NUL
// becomes the extended key 3, because a 0 in a key value marks an extended key.
TEST(KeyDecode, PlainBytes) {
  expectCases({
      {"a", {"a"}},
      {"\x03", {"\x03"}},
      {"\x13\x11", {"\x13", "\x11"}},
      {"\x1a", {"\x1a"}},
      {"\r", {"\r"}},
      {"\x7f", {"\b"}},
      {"\b", {"\b"}},
      {"\t", {"\t"}},
      {std::string(1, '\0'), {ext(3)}},
      {"\x1b", {"\x1b"}},
      {"\x1b\x1b", {"\x1b", "\x1b"}},
      {"a\x1b[Ab", {"a", ext(72), "b"}},
  });
}

// The literals "\xff" and "\xc3" are kept apart from the "a" after them because a hex escape takes
// every hex digit that follows, and "\xffa" would be one escape. After a broken sequence the "a"
// must survive: only the bad byte is lost.
TEST(KeyDecode, Utf8BecomesCodePage437) {
  expectCases({
      {"\xc3\xa9", {"\x82"}},      // é
      {"\xe2\x95\x94", {"\xc9"}},  // ╔
      {"\xe2\x98\xba", {"\x01"}},  // ☺
      {"\xe2\x82\xac", {}},        // € has no byte: dropped
      {"\xff"
       "a",
       {"a"}},  // not UTF-8: dropped
      {"\xc3"
       "a",
       {"a"}},  // broken sequence
  });
}

// An unknown sequence must vanish up to its final byte, or its tail would be typed into the
// program. In the one with 600 semicolons the "x" is that final byte, so only "a" and "b" are
// keys. An Escape inside an unfinished sequence breaks it off and starts a new one, which is why
// "\x1b[1\x1b[A" still gives the Up key.
TEST(KeyDecode, UnknownSequencesAreDroppedWhole) {
  expectCases({
      {"\x1b[99~", {}},
      {"\x1b[?1;2c", {}},
      {"\x1b[<0;10;5M", {}},
      {"\x1b[9;5u", {}},
      {"\x1bOx", {}},
      {"\x1b\x01", {}},
      {"\x1b[1;", {}},
      {"\x1b[1\x1b[A", {ext(72)}},
      {"\x1b[200~x", {"x"}},
      // Host terminal replies, however long, with the keys after them exact.
      {"\x1b]11;rgb:0000/0000/0000\x1b\\x", {"x"}},
      {"\x1b]10;rgb:ffff/ffff/ffff\ax", {"x"}},
      {"\x1bP1$r0m\x1b\\x", {"x"}},
      {"\x1b_Gi=1;OK\x1b\\x", {"x"}},
      {"\x1b^private\x1b\\x", {"x"}},
      {"\x1bXstring\x1b\\x", {"x"}},
      {"\x1b]52;c;" + std::string(100000, 'Q') + "\ax", {"x"}},
      {"\x1b[" + std::string(600, ';') + "1xab", {"a", "b"}},
      {"\x1b]0;title\x1b\\\x1b[A", {ext(72)}},
      {"\x1b]0;broken\x1b[Az", {ext(72), "z"}},
  });
}

// Feeds bytes that came `ms` milliseconds after t0 and takes the next key at that time.
KeyValue keyAfter(KeyDecoder& decoder, std::string_view bytes, int ms) {
  TimePoint now = t0 + std::chrono::milliseconds(ms);
  decoder.feed(bytes, now);
  return decoder.next(now);
}

TEST(KeyDecode, HostRepliesStreamThroughWithoutBeingHeld) {
  KeyDecoder decoder;
  // A reply in pieces, the terminator last: nothing of it is a key, nothing is held.
  EXPECT_EQ(keyAfter(decoder, "\x1b]11;rgb:00", 0), "");
  EXPECT_EQ(keyAfter(decoder, std::string(50000, '0'), 5), "");
  // Being inside a reply does not count as waiting, unlike the lone Escape in the next test, where
  // waiting() is true.
  EXPECT_FALSE(decoder.waiting());
  // The two-byte terminator is split between reads: the Escape comes at 10 ms and its backslash at
  // 12 ms. The decoder has to remember the Escape, or the backslash would come out as a key.
  EXPECT_EQ(keyAfter(decoder, "/0000\x1b", 10), "");
  EXPECT_EQ(keyAfter(decoder, "\\a", 12), "a");
  // A reply that never ends: the key typed after a pause is a key again.
  EXPECT_EQ(keyAfter(decoder, "\x1bP1$r0m", 100), "");
  EXPECT_EQ(keyAfter(decoder, "b", 400), "b");
  // So is the key after a control sequence broken off.
  EXPECT_EQ(keyAfter(decoder, "\x1b[1;1;1", 500), "");
  // Without the pause of 400 ms this "1" would be one more digit of the unfinished sequence.
  EXPECT_EQ(keyAfter(decoder, "1", 900), "1");
}

TEST(KeyDecode, SplitSequencesWaitForTheRest) {
  using std::chrono::milliseconds;
  KeyDecoder decoder;
  decoder.feed("\x1b[1;", t0);
  EXPECT_EQ(decoder.next(t0 + milliseconds(5)), "");
  decoder.feed("5H", t0 + milliseconds(10));
  EXPECT_EQ(decoder.next(t0 + milliseconds(10)), ext(119));

  decoder.feed("\x1b", t0);
  // A lone Escape is held back because it may be the start of a sequence: still undecided after 10
  // ms, it is the Escape key by 30 ms.
  EXPECT_EQ(decoder.next(t0 + milliseconds(10)), "");
  EXPECT_TRUE(decoder.waiting());
  EXPECT_EQ(decoder.next(t0 + milliseconds(30)), "\x1b");

  // An Escape typed before the program got round to it stays the Escape key.
  decoder.feed("ab\x1b", t0);
  EXPECT_EQ(decoder.next(t0), "a");
  EXPECT_EQ(decoder.next(t0), "b");
  // What counts is when the bytes arrived, not when next() is called. The "x" came 400 ms after
  // the Escape, so although both are read at 900 ms they stay two keys and do not turn into Alt-X.
  decoder.feed("x", t0 + milliseconds(400));
  decoder.feed(std::string(1, '\0'), t0 + milliseconds(800));
  EXPECT_EQ(decoder.next(t0 + milliseconds(900)), "\x1b");
  EXPECT_EQ(decoder.next(t0 + milliseconds(900)), "x");
  EXPECT_EQ(decoder.next(t0 + milliseconds(900)), ext(3));

  decoder.feed("\xe2\x95", t0);  // half a ╔
  EXPECT_EQ(decoder.next(t0), "");
  decoder.feed("\x94", t0);
  EXPECT_EQ(decoder.next(t0), "\xc9");
}

TEST(KeyDecode, TerminfoSequencesAreAdded) {
  KeyDecoder decoder;
  decoder.addSequence("\x1b[25~", 84);  // a terminal whose Shift-F1 is vt220 F13
  decoder.addSequence("x", 59);         // not an escape sequence: refused
  // The refused "x" still comes out as a plain character and not as key 59.
  EXPECT_EQ(decodeAll(decoder, "\x1b[25~x"), (std::vector<KeyValue>{ext(84), "x"}));

  // Looking up an absent name with [] gives 0, which matches no expected code, so a missing entry
  // fails its own comparison and the others are still checked.
  std::map<std::string, int> names;
  for (const auto& [name, code] : terminfoKeyNames()) names[name] = code;
  const std::pair<const char*, int> expected[] = {
      {"kf1", 59},    {"kf10", 68},   {"kf12", 114},  {"kf13", 84},   {"kf22", 93},
      {"kf25", 94},   {"kf34", 103},  {"kf49", 104},  {"kf58", 113},  {"khome", 71},
      {"kcuu1", 72},  {"kpp", 73},    {"kcub1", 75},  {"kcuf1", 77},  {"kend", 79},
      {"kcud1", 80},  {"knp", 81},    {"kich1", 82},  {"kdch1", 83},  {"kcbt", 15},
      {"kLFT5", 115}, {"kRIT5", 116}, {"kEND5", 117}, {"kNXT5", 118}, {"kHOM5", 119},
      {"kPRV5", 132},
  };
  for (const auto& [name, code] : expected) EXPECT_EQ(names[name], code) << name;
}

// Whatever the host sends, every key value is one character or 0 and a known code.
TEST(KeyDecode, RandomInputGivesOnlyWellFormedKeys) {
  std::set<int> known;
  for (const auto& [name, code] : terminfoKeyNames()) known.insert(code);
  for (int code : {3,  14, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 31, 32, 33, 34,
                   35, 36, 37, 38, 39, 40, 41, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 165})
    known.insert(code);
  for (int code = 120; code <= 131; ++code) known.insert(code);
  // The fixed seed makes every run produce the same input, so a failure can be repeated.
  std::mt19937 random(1234);
  std::string input;
  const std::string pieces[] = {"\x1b", "[", "O", "1", ";", "5", "~", "A", "\xe2", "\x95", "x"};
  // Two pieces out of three come from the list, which makes valid and nearly valid sequences
  // frequent; the third is a random byte. Random bytes alone would seldom get far into a sequence.
  for (int i = 0; i < 20000; ++i)
    input += i % 3 ? pieces[random() % std::size(pieces)] : std::string(1, char(random() & 0xFF));
  for (const KeyValue& key : decodeAll(input)) {
    // Fatal, because the lines below index the key and need its size to be known.
    ASSERT_TRUE(key.size() == 1 || key.size() == 2);
    if (key.size() == 2) {
      EXPECT_EQ(key[0], '\0');
      // Codes above 127, such as 132, could be negative in a plain char and would then not be
      // found in the set.
      EXPECT_TRUE(known.count(static_cast<unsigned char>(key[1]))) << int(key[1]);
    }
  }
}

}  // namespace
}  // namespace telvaro

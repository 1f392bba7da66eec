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

// Bytes 0 and 32 both show a space, while 255 shows the no-break space U+00A0 and so stays apart
// from them.
TEST(Cp437, KnownGlyphs) {
  struct Case {
    // An int, so that a failure message prints the number; a std::uint8_t would be streamed as a
    // character.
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

TEST(Cp437, NoByteIsAHostControlAndGlyphsAreDistinct) {
  // Collects the glyphs of bytes 1 to 255. Byte 0 stays out because it shares the space with byte
  // 32, and the insert for 32 would then fail.
  std::set<char32_t> seen;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) {
    char32_t cp = cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_GE(cp, 0x20u) << "C0 control for byte " << b;
    EXPECT_FALSE(cp >= 0x7F && cp <= 0x9F) << "DEL or C1 control for byte " << b;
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
  // A character outside the code page gives no value, so a caller can tell it from every real
  // byte, 0 included.
  EXPECT_EQ(unicodeToCp437(U'€'), std::nullopt);
}

using TimePoint = KeyDecoder::TimePoint;
// A fixed start for the times passed to feed() and next(). The tests add offsets to it, so none of
// them sleeps or reads the real clock.
const TimePoint t0{std::chrono::seconds(100)};

// Every key the input gives, with the Escape wait run out at the end.
std::vector<KeyValue> decodeAll(KeyDecoder& decoder, std::string_view input) {
  decoder.feed(input, t0);
  std::vector<KeyValue> keys;
  // The first pass takes the keys that are complete at t0, the second those that needed the wait
  // to run out, such as a lone Escape. An empty value means that no key is ready and ends a pass,
  // which is why a typed NUL has to arrive as a non-empty extended key.
  for (TimePoint now : {t0, t0 + std::chrono::seconds(1)})
    for (KeyValue k = decoder.next(now); !k.empty(); k = decoder.next(now)) keys.push_back(k);
  return keys;
}

// A new decoder for each input, so that an unfinished sequence in one case can't reach into the
// next.
std::vector<KeyValue> decodeAll(std::string_view input) {
  KeyDecoder decoder;
  return decodeAll(decoder, input);
}

KeyValue ext(int code) {
  return extendedKey(code);
}

// An empty key list means that the input is swallowed and gives no key at all.
struct KeyCase {
  std::string input;
  std::vector<KeyValue> keys;
};

void expectCases(const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    std::string shown;
    // Reads the bytes as unsigned, or those from 0x80 up could be negative and pass for controls.
    // Byte 3 is shown as ^C, since 3 + 64 is the code of C.
    for (unsigned char ch : c.input)
      shown += ch == 0x1b ? std::string("ESC")
               : ch < 32  ? "^" + std::string(1, char(ch + 64))
                          : std::string(1, char(ch));
    // One of the inputs holds 100000 filler characters, which would bury the failure message.
    if (shown.size() > 60) shown = shown.substr(0, 60) + "...";
    EXPECT_EQ(decodeAll(c.input), c.keys) << "input " << shown;
  }
}

// The number after the semicolon is one more than a bit mask of Shift 1, Alt 2 and Ctrl 4. So 7 is
// 6, Alt with Ctrl, and the table expects Alt to win: ESC [1;7P is Alt-F1. F12 gives ctrlPrtSc
// with Ctrl or without.
TEST(KeyDecode, FunctionKeysWithModifiers) {
  expectCases({
      {"\x1bOP", {ext(key::f1)}},
      {"\x1bOS", {ext(key::f4)}},
      {"\x1b[11~", {ext(key::f1)}},
      {"\x1b[15~", {ext(key::f5)}},
      {"\x1b[21~", {ext(key::f10)}},
      {"\x1b[[A", {ext(key::f1)}},
      {"\x1b[1;2P", {ext(key::shiftF1)}},
      {"\x1b[21;2~", {ext(key::shiftF10)}},
      {"\x1bO2P", {ext(key::shiftF1)}},
      {"\x1b[1;5P", {ext(key::ctrlF1)}},
      {"\x1b[21;5~", {ext(key::ctrlF10)}},
      {"\x1b[1;3P", {ext(key::altF1)}},
      {"\x1b[21;3~", {ext(key::altF10)}},
      {"\x1b[17;3~", {ext(key::altF6)}},
      {"\x1b[1;7P", {ext(key::altF1)}},
      {"\x1b[24~", {ext(key::ctrlPrtSc)}},
      {"\x1b[24;5~", {ext(key::ctrlPrtSc)}},
      {"\x1b[23~", {ext(key::f11)}},
  });
}

// Shift alone leaves a cursor key as it is, and next to Ctrl it is ignored: in ESC [1;6H the 6
// stands for 5, Shift 1 plus Ctrl 4, and the result is ctrlHome. Home and End each come in several
// spellings, which must all give one key.
TEST(KeyDecode, CursorAndEditingKeys) {
  expectCases({
      {"\x1b[H", {ext(key::home)}},         {"\x1bOH", {ext(key::home)}},
      {"\x1b[1~", {ext(key::home)}},        {"\x1b[7~", {ext(key::home)}},
      {"\x1b[A", {ext(key::up)}},           {"\x1bOA", {ext(key::up)}},
      {"\x1b[5~", {ext(key::pgUp)}},        {"\x1b[D", {ext(key::left)}},
      {"\x1bOC", {ext(key::right)}},        {"\x1b[F", {ext(key::end)}},
      {"\x1b[4~", {ext(key::end)}},         {"\x1b[B", {ext(key::down)}},
      {"\x1b[6~", {ext(key::pgDn)}},        {"\x1b[2~", {ext(key::ins)}},
      {"\x1b[3~", {ext(key::del)}},         {"\x1b[1;5D", {ext(key::ctrlLeft)}},
      {"\x1b[1;5C", {ext(key::ctrlRight)}}, {"\x1b[1;5F", {ext(key::ctrlEnd)}},
      {"\x1b[6;5~", {ext(key::ctrlPgDn)}},  {"\x1b[1;5H", {ext(key::ctrlHome)}},
      {"\x1b[5;5~", {ext(key::ctrlPgUp)}},  {"\x1b[Z", {ext(key::shiftTab)}},
      {"\x1b[1;2A", {ext(key::up)}},        {"\x1b[1;6H", {ext(key::ctrlHome)}},
  });
}

TEST(KeyDecode, AltKeysAsEscapePrefix) {
  // The last four alone: Alt-Shift-O once nothing follows; Alt-P, Alt-X and Alt-] are not
  // a control string alone.
  const std::pair<char, int> cases[] = {
      {'q', key::altQ}, {'w', key::altW}, {'e', key::altE}, {'E', key::altE},
      {'r', key::altR}, {'t', key::altT}, {'y', key::altY}, {'p', key::altP},
      {'s', key::altS}, {'d', key::altD}, {'f', key::altF}, {'j', key::altJ},
      {'k', key::altK}, {'l', key::altL}, {'z', key::altZ}, {'x', key::altX},
      {'c', key::altC}, {'v', key::altV}, {'m', key::altM}, {'a', key::altA},
      {'1', key::alt1}, {'9', key::alt9}, {'0', key::alt0}, {'=', key::altEquals},
      {'O', key::altO}, {'P', key::altP}, {'X', key::altX}, {']', key::altRightBracket},
  };
  // The braces build a string of two characters. With parentheses the same arguments would mean 27
  // copies of ch, because 0x1b would be taken as a count.
  for (const auto& [ch, code] : cases)
    EXPECT_EQ(decodeAll(std::string{'\x1b', ch}), std::vector<KeyValue>{ext(code)}) << ch;
}

// Ctrl-S, Ctrl-Q, Ctrl-C and Ctrl-Z arrive as ordinary keys. DEL turns into backspace, and two
// Escapes in a row stay two keys instead of becoming an Alt combination.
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
      {std::string(1, '\0'), {ext(key::nul)}},
      {"\x1b", {"\x1b"}},
      {"\x1b\x1b", {"\x1b", "\x1b"}},
      {"a\x1b[Ab", {"a", ext(key::up), "b"}},
  });
}

// Only the broken part is dropped: after 0xc3 the letter a can't continue the character, so it
// counts as a key of its own. The literals are split because a hex escape would otherwise take in
// the following a as one more digit.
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

// An Escape inside an unfinished sequence drops that sequence and starts a new one, so ESC [1 ESC
// [A is still the up key. A control string ends at BEL or at ESC and a backslash; any text after
// that is typed input again.
TEST(KeyDecode, UnknownSequencesAreDroppedWhole) {
  expectCases({
      {"\x1b[99~", {}},
      {"\x1b[?1;2c", {}},
      {"\x1b[<0;10;5M", {}},
      {"\x1b[9;5u", {}},
      {"\x1bOx", {}},
      {"\x1b\x01", {}},
      {"\x1b[1;", {}},
      {"\x1b[1\x1b[A", {ext(key::up)}},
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
      {"\x1b]0;title\x1b\\\x1b[A", {ext(key::up)}},
      {"\x1b]0;broken\x1b[Az", {ext(key::up), "z"}},
  });
}

// Feeds bytes that came `ms` milliseconds after t0 and takes the next key at that time.
KeyValue keyAfter(KeyDecoder& decoder, std::string_view bytes, int ms) {
  // One time serves both calls, so the decoder sees the bytes as just arrived. At most one key is
  // taken; a second one would stay for the next call.
  TimePoint now = t0 + std::chrono::milliseconds(ms);
  decoder.feed(bytes, now);
  return decoder.next(now);
}

TEST(KeyDecode, HostRepliesStreamThroughWithoutBeingHeld) {
  KeyDecoder decoder;
  // A reply in pieces, the terminator last: nothing of it is a key, nothing is held.
  EXPECT_EQ(keyAfter(decoder, "\x1b]11;rgb:00", 0), "");
  EXPECT_EQ(keyAfter(decoder, std::string(50000, '0'), 5), "");
  // Inside a reply there is no key to wait for, so waiting() is false although the terminator has
  // not come yet.
  EXPECT_FALSE(decoder.waiting());
  EXPECT_EQ(keyAfter(decoder, "/0000\x1b", 10), "");
  // The terminator is split over two feeds: the Escape came 2 ms earlier, the backslash completes
  // it, and only the a is left as a key.
  EXPECT_EQ(keyAfter(decoder, "\\a", 12), "a");
  // A reply that never ends: the key typed after a pause is a key again.
  EXPECT_EQ(keyAfter(decoder, "\x1bP1$r0m", 100), "");
  EXPECT_EQ(keyAfter(decoder, "b", 400), "b");
  // So is the key after a control sequence broken off.
  EXPECT_EQ(keyAfter(decoder, "\x1b[1;1;1", 500), "");
  // The digit could continue the parameters of the sequence, but after a gap of 400 ms it has to
  // count as typed.
  EXPECT_EQ(keyAfter(decoder, "1", 900), "1");
}

TEST(KeyDecode, SplitSequencesWaitForTheRest) {
  using std::chrono::milliseconds;
  KeyDecoder decoder;
  decoder.feed("\x1b[1;", t0);
  EXPECT_EQ(decoder.next(t0 + milliseconds(5)), "");
  decoder.feed("5H", t0 + milliseconds(10));
  EXPECT_EQ(decoder.next(t0 + milliseconds(10)), ext(key::ctrlHome));

  // Pins the Escape wait from both sides: after 10 ms the byte is still held, and by 30 ms it is
  // the Escape key.
  decoder.feed("\x1b", t0);
  EXPECT_EQ(decoder.next(t0 + milliseconds(10)), "");
  EXPECT_TRUE(decoder.waiting());
  EXPECT_EQ(decoder.next(t0 + milliseconds(30)), "\x1b");

  // An Escape typed before the program got round to it stays the Escape key.
  decoder.feed("ab\x1b", t0);
  EXPECT_EQ(decoder.next(t0), "a");
  EXPECT_EQ(decoder.next(t0), "b");
  // The x arrives 400 ms after the Escape, yet nobody asks for keys until 900 ms. The arrival
  // times given to feed() must decide here; judged by the bytes alone, ESC x would be Alt-X.
  decoder.feed("x", t0 + milliseconds(400));
  decoder.feed(std::string(1, '\0'), t0 + milliseconds(800));
  EXPECT_EQ(decoder.next(t0 + milliseconds(900)), "\x1b");
  EXPECT_EQ(decoder.next(t0 + milliseconds(900)), "x");
  EXPECT_EQ(decoder.next(t0 + milliseconds(900)), ext(key::nul));

  decoder.feed("\xe2\x95", t0);  // half a ╔
  EXPECT_EQ(decoder.next(t0), "");
  decoder.feed("\x94", t0);
  EXPECT_EQ(decoder.next(t0), "\xc9");
}

TEST(KeyDecode, TerminfoSequencesAreAdded) {
  KeyDecoder decoder;
  decoder.addSequence("\x1b[25~", key::shiftF1);  // a terminal whose Shift-F1 is vt220 F13
  // The decode below shows the refusal: the x still comes out as itself and not as F1.
  decoder.addSequence("x", key::f1);              // not an escape sequence: refused
  EXPECT_EQ(decodeAll(decoder, "\x1b[25~x"), (std::vector<KeyValue>{ext(key::shiftF1), "x"}));

  std::map<std::string, int> names;
  for (const auto& [name, code] : terminfoKeyNames()) names[name] = code;
  // The kf numbers run in blocks of twelve per modifier: kf13 is 12 + 1, Shift-F1, kf25 is 24 + 1,
  // Ctrl-F1, and kf49 is 48 + 1, Alt-F1.
  const std::pair<const char*, int> expected[] = {
      {"kf1", key::f1},          {"kf10", key::f10},       {"kf12", key::ctrlPrtSc},
      {"kf13", key::shiftF1},    {"kf22", key::shiftF10},  {"kf25", key::ctrlF1},
      {"kf34", key::ctrlF10},    {"kf49", key::altF1},     {"kf58", key::altF10},
      {"khome", key::home},      {"kcuu1", key::up},       {"kpp", key::pgUp},
      {"kcub1", key::left},      {"kcuf1", key::right},    {"kend", key::end},
      {"kcud1", key::down},      {"knp", key::pgDn},       {"kich1", key::ins},
      {"kdch1", key::del},       {"kcbt", key::shiftTab},  {"kLFT5", key::ctrlLeft},
      {"kRIT5", key::ctrlRight}, {"kEND5", key::ctrlEnd},  {"kNXT5", key::ctrlPgDn},
      {"kHOM5", key::ctrlHome},  {"kPRV5", key::ctrlPgUp},
  };
  // A name missing from the list reads as 0 here, because operator[] inserts it.
  for (const auto& [name, code] : expected) EXPECT_EQ(names[name], code) << name;
}

// Whatever the host sends, every key value is one character or 0 and a known code.
TEST(KeyDecode, RandomInputGivesOnlyWellFormedKeys) {
  std::set<int> known;
  for (const auto& [name, code] : terminfoKeyNames()) known.insert(code);
  // Alt with the character keys: codes that no terminfo capability names.
  using namespace key;
  constexpr int altCharacterKeys[] = {
      nul,      altBackspace, altQ,     altW,         altE,     altR,           altT,
      altY,     altU,         altI,     altO,         altP,     altLeftBracket, altRightBracket,
      altEnter, altA,         altS,     altD,         altF,     altG,           altH,
      altJ,     altK,         altL,     altSemicolon, altQuote, altBackquote,   altBackslash,
      altZ,     altX,         altC,     altV,         altB,     altN,           altM,
      altComma, altPeriod,    altSlash, altTab,
  };
  known.insert(std::begin(altCharacterKeys), std::end(altCharacterKeys));
  // Takes in every number from alt1 to altEquals, so it relies on the codes of this row being
  // consecutive.
  for (int code = key::alt1; code <= key::altEquals; ++code) known.insert(code);
  // The fixed seed gives the same input on each run, so a failure can be repeated.
  std::mt19937 random(1234);
  std::string input;
  const std::string pieces[] = {"\x1b", "[", "O", "1", ";", "5", "~", "A", "\xe2", "\x95", "x"};
  // Every third step adds a random byte, the other two a fragment of a sequence, so that
  // near-valid sequences come up far more often than pure noise would give them.
  for (int i = 0; i < 20000; ++i)
    input += i % 3 ? pieces[random() % std::size(pieces)] : std::string(1, char(random() & 0xFF));
  for (const KeyValue& key : decodeAll(input)) {
    // Asserts instead of expecting, because the lines below index into the key.
    ASSERT_TRUE(key.size() == 1 || key.size() == 2);
    if (key.size() == 2) {
      EXPECT_EQ(key[0], '\0');
      // Without the cast a code above 127 would be negative where char is signed, and would not be
      // found in the set.
      EXPECT_TRUE(known.count(static_cast<unsigned char>(key[1]))) << int(key[1]);
    }
  }
}

}  // namespace
}  // namespace telvaro

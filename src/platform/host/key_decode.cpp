#include "platform/host/key_decode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "platform/screen/cp437.h"

namespace telvaro {

namespace {

constexpr char esc = '\x1b';

// The extended codes of one key alone and with Shift, Ctrl and Alt. A PC cursor key with
// Shift gives the same code as without; Ctrl and Alt of the cursor keys follow the
// enhanced keyboard's codes, which the program ignores.
struct KeyCodes {
  int plain, shift, ctrl, alt;
};

constexpr KeyCodes functionKey(int n) {  // F1 .. F10
  return {key::f1 - 1 + n, key::shiftF1 - 1 + n, key::ctrlF1 - 1 + n, key::altF1 - 1 + n};
}
constexpr KeyCodes f11{key::f11, key::shiftF11, key::ctrlF11, key::altF11};
// F12 stands in for Ctrl-PrtSc.
constexpr KeyCodes f12{key::ctrlPrtSc, key::ctrlPrtSc, key::ctrlPrtSc, key::ctrlPrtSc};
constexpr KeyCodes home{key::home, key::home, key::ctrlHome, key::altHome};
constexpr KeyCodes up{key::up, key::up, key::ctrlUp, key::altUp};
constexpr KeyCodes pageUp{key::pgUp, key::pgUp, key::ctrlPgUp, key::altPgUp};
constexpr KeyCodes left{key::left, key::left, key::ctrlLeft, key::altLeft};
constexpr KeyCodes right{key::right, key::right, key::ctrlRight, key::altRight};
constexpr KeyCodes end{key::end, key::end, key::ctrlEnd, key::altEnd};
constexpr KeyCodes down{key::down, key::down, key::ctrlDown, key::altDown};
constexpr KeyCodes pageDown{key::pgDn, key::pgDn, key::ctrlPgDn, key::altPgDn};
constexpr KeyCodes insert{key::ins, key::ins, key::ctrlIns, key::altIns};
constexpr KeyCodes del{key::del, key::del, key::ctrlDel, key::altDel};

// xterm's modifier parameter m is 1 + a bit set: Shift 1, Alt 2, Ctrl 4, Meta 8. Alt
// counts before Ctrl before Shift, as the PC's keyboard routine checks them.
int codeWithModifier(const KeyCodes& key, int m) {
  int bits = m - 1;
  if (bits & (2 | 8)) return key.alt;
  if (bits & 4) return key.ctrl;
  if (bits & 1) return key.shift;
  return key.plain;
}

// Keys sent as ESC [ <final> or ESC O <final>, and with modifiers as ESC [ 1 ; m <final>.
struct FinalKey {
  char final;
  KeyCodes codes;
};
constexpr std::array finalKeys{
    FinalKey{'A', up},
    FinalKey{'B', down},
    FinalKey{'C', right},
    FinalKey{'D', left},
    FinalKey{'H', home},
    FinalKey{'F', end},
    FinalKey{'P', functionKey(1)},
    FinalKey{'Q', functionKey(2)},
    FinalKey{'R', functionKey(3)},
    FinalKey{'S', functionKey(4)},
};

// Keys sent as ESC [ n ~, and with modifiers as ESC [ n ; m ~ (vt220 and xterm numbering).
struct TildeKey {
  int number;
  KeyCodes codes;
};
constexpr std::array tildeKeys{
    TildeKey{1, home},
    TildeKey{2, insert},
    TildeKey{3, del},
    TildeKey{4, end},
    TildeKey{5, pageUp},
    TildeKey{6, pageDown},
    TildeKey{7, home},
    TildeKey{8, end},
    TildeKey{11, functionKey(1)},
    TildeKey{12, functionKey(2)},
    TildeKey{13, functionKey(3)},
    TildeKey{14, functionKey(4)},
    TildeKey{15, functionKey(5)},
    TildeKey{17, functionKey(6)},
    TildeKey{18, functionKey(7)},
    TildeKey{19, functionKey(8)},
    TildeKey{20, functionKey(9)},
    TildeKey{21, functionKey(10)},
    TildeKey{23, f11},
    TildeKey{24, f12},
};

// Alt with a character key: ESC and the character. Letters in either case.
struct AltKey {
  char ch;
  int code;
};
// clang-format off
constexpr std::array altKeys{
    AltKey{'q', key::altQ}, AltKey{'w', key::altW}, AltKey{'e', key::altE}, AltKey{'r', key::altR},
    AltKey{'t', key::altT}, AltKey{'y', key::altY}, AltKey{'u', key::altU}, AltKey{'i', key::altI},
    AltKey{'o', key::altO}, AltKey{'p', key::altP},
    AltKey{'a', key::altA}, AltKey{'s', key::altS}, AltKey{'d', key::altD}, AltKey{'f', key::altF},
    AltKey{'g', key::altG}, AltKey{'h', key::altH}, AltKey{'j', key::altJ}, AltKey{'k', key::altK},
    AltKey{'l', key::altL},
    AltKey{'z', key::altZ}, AltKey{'x', key::altX}, AltKey{'c', key::altC}, AltKey{'v', key::altV},
    AltKey{'b', key::altB}, AltKey{'n', key::altN}, AltKey{'m', key::altM},
    AltKey{'1', key::alt1}, AltKey{'2', key::alt2}, AltKey{'3', key::alt3}, AltKey{'4', key::alt4},
    AltKey{'5', key::alt5}, AltKey{'6', key::alt6}, AltKey{'7', key::alt7}, AltKey{'8', key::alt8},
    AltKey{'9', key::alt9}, AltKey{'0', key::alt0},
    AltKey{'-', key::altMinus},       AltKey{'=', key::altEquals},
    AltKey{'[', key::altLeftBracket}, AltKey{']', key::altRightBracket},
    AltKey{';', key::altSemicolon},   AltKey{'\'', key::altQuote},
    AltKey{'`', key::altBackquote},   AltKey{'\\', key::altBackslash},
    AltKey{',', key::altComma},       AltKey{'.', key::altPeriod},
    AltKey{'/', key::altSlash},       AltKey{'\x7f', key::altBackspace},
    AltKey{'\b', key::altBackspace},  AltKey{'\r', key::altEnter},
    AltKey{'\t', key::altTab},
};
// clang-format on

// Sequences that only one kind of terminal sends.
struct OtherKey {
  std::string_view sequence;
  int code;
};
constexpr std::array otherKeys{
    OtherKey{"\x1b[Z", key::shiftTab},
    // The Linux console's F1 to F5.
    OtherKey{"\x1b[[A", key::f1},
    OtherKey{"\x1b[[B", key::f2},
    OtherKey{"\x1b[[C", key::f3},
    OtherKey{"\x1b[[D", key::f4},
    OtherKey{"\x1b[[E", key::f5},
};

std::string csi(int number, int m, char final) {
  return "\x1b[" + std::to_string(number) + ";" + std::to_string(m) + final;
}

// ESC and one of these begins a control string: OSC, DCS, SOS, PM, APC.
bool startsControlString(char c) {
  return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_';
}

int utf8Length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::vector<std::pair<std::string, int>> terminfoKeyNames() {
  std::vector<std::pair<std::string, int>> names;
  // kf1-kf12 alone, kf13-24 Shift, kf25-36 Ctrl, kf37-48 Ctrl-Shift, kf49-60 Alt.
  constexpr int groupModifier[] = {1, 2, 5, 6, 3};
  for (int group = 0; group < 5; ++group) {
    for (int n = 1; n <= 12; ++n) {
      KeyCodes key = n <= 10 ? functionKey(n) : n == 11 ? f11 : f12;
      names.emplace_back("kf" + std::to_string(group * 12 + n),
                         codeWithModifier(key, groupModifier[group]));
    }
  }
  struct Named {
    const char* plain;    // standard capability
    const char* shifted;  // standard shifted capability
    const char* base;     // stem of the extended names kHOM3 .. kHOM8
    KeyCodes codes;
  };
  constexpr Named named[] = {
      {"khome", "kHOM", "kHOM", home},  {"kcuu1", "kUP", "kUP", up},
      {"kpp", "kPRV", "kPRV", pageUp},  {"kcub1", "kLFT", "kLFT", left},
      {"kcuf1", "kRIT", "kRIT", right}, {"kend", "kEND", "kEND", end},
      {"kcud1", "kDN", "kDN", down},    {"knp", "kNXT", "kNXT", pageDown},
      {"kich1", "kIC", "kIC", insert},  {"kdch1", "kDC", "kDC", del},
  };
  for (const Named& k : named) {
    names.emplace_back(k.plain, k.codes.plain);
    names.emplace_back(k.shifted, k.codes.shift);
    for (int m = 3; m <= 8; ++m)
      names.emplace_back(std::string(k.base) + std::to_string(m), codeWithModifier(k.codes, m));
  }
  names.emplace_back("kcbt", key::shiftTab);
  return names;
}

KeyDecoder::KeyDecoder(bool utf8) : utf8_(utf8) {
  for (const FinalKey& k : finalKeys) {
    addSequence(std::string{esc, '['} + k.final, k.codes.plain);
    addSequence(std::string{esc, 'O'} + k.final, k.codes.plain);
    for (int m = 2; m <= 16; ++m) {
      addSequence(csi(1, m, k.final), codeWithModifier(k.codes, m));
      if (m <= 8)  // older xterm and konsole: ESC O m P
        addSequence(std::string{esc, 'O', static_cast<char>('0' + m), k.final},
                    codeWithModifier(k.codes, m));
    }
  }
  for (const TildeKey& k : tildeKeys) {
    addSequence("\x1b[" + std::to_string(k.number) + "~", k.codes.plain);
    for (int m = 2; m <= 16; ++m) addSequence(csi(k.number, m, '~'), codeWithModifier(k.codes, m));
  }
  // ESC [ and ESC O begin control sequences: Alt-[ and Alt-O are decided in escapeStep.
  for (const AltKey& k : altKeys) {
    if (k.ch != '[') addSequence(std::string{esc, k.ch}, k.code);
    if (k.ch >= 'a' && k.ch <= 'z' && k.ch != 'o')
      addSequence(std::string{esc, char(k.ch - 32)}, k.code);
  }
  for (const OtherKey& k : otherKeys) addSequence(k.sequence, k.code);
}

void KeyDecoder::addSequence(std::string_view sequence, int code) {
  if (sequence.size() < 2 || sequence[0] != esc) return;
  sequences_.insert_or_assign(std::string(sequence), extendedKey(code));
  longest_ = std::max(longest_, sequence.size());
}

void KeyDecoder::feed(std::string_view bytes, TimePoint now) {
  if (bytes.empty()) return;
  arrivals_.emplace_back(consumed_ + buffer_.size(), now);
  buffer_.append(bytes);
}

// How many bytes at the front came within `escapeWait` of the first: only those can
// belong to one sequence. A key typed later is a key of its own, even when the program
// reads both at once.
std::size_t KeyDecoder::together() {
  forgetConsumedArrivals();
  TimePoint first = arrivals_.front().second;
  for (const auto& [offset, time] : arrivals_) {
    auto n = static_cast<std::size_t>(offset > consumed_ ? offset - consumed_ : 0);
    if (n > longestPiece) break;
    if (time - first > escapeWait) return n;
  }
  return buffer_.size();
}

void KeyDecoder::forgetConsumedArrivals() {
  while (arrivals_.size() > 1 && arrivals_[1].first <= consumed_) arrivals_.pop_front();
}

KeyValue KeyDecoder::next(TimePoint now) {
  while (!buffer_.empty()) {
    if (skip_ != Skip::None) {
      if (!skipStep(now)) return {};
      continue;
    }
    std::size_t n = together();
    bool complete = n < buffer_.size() || now - arrivals_.front().second >= escapeWait;
    std::string_view in(buffer_.data(), n);
    auto lead = static_cast<std::uint8_t>(in[0]);
    Step step = lead == 0x1b            ? escapeStep(in, complete)
                : lead >= 0x80 && utf8_ ? utf8Step(in, complete)
                                        : plainStep(in);
    if (step.consumed == 0) return {};
    buffer_.erase(0, step.consumed);
    consumed_ += step.consumed;
    if (step.then != Skip::None) {
      skip_ = step.then;
      skipLast_ = arrivals_.front().second;
    }
    if (!step.key.empty()) return step.key;
  }
  return {};
}

KeyDecoder::Step KeyDecoder::escapeStep(std::string_view in, bool complete) const {
  // A control string when more came with its introducer; alone, the introducer is a key.
  if (in.size() >= 2 && startsControlString(in[1])) {
    if (in.size() > 2) return {2, {}, Skip::String};
    if (!complete) return {};
  }
  // The longest known sequence at the front, unless a longer one may still be coming.
  // Keys sharing a prefix sort next to each other: the first one after the buffer tells.
  auto after = sequences_.upper_bound(in);
  bool longerPossible = after != sequences_.end() && after->first.starts_with(in);
  if (longerPossible && !complete) return {};
  std::string_view front(in.data(), std::min(in.size(), longest_));
  for (std::size_t n = front.size(); n >= 2; --n) {
    auto it = sequences_.find(front.substr(0, n));
    if (it != sequences_.end()) return {n, it->second};
  }
  if (in.size() == 1) return complete ? Step{1, "\x1b"} : Step{};
  switch (in[1]) {
    case esc:
      return {1, "\x1b"};  // Escape pressed twice: the first one is a key of its own
    case '[':
      if (in.size() == 2) return complete ? Step{2, extendedKey(key::altLeftBracket)} : Step{};
      return {2, {}, Skip::Sequence};
    case 'O':
      if (in.size() >= 3) return {3, {}};
      return complete ? Step{2, extendedKey(key::altO)} : Step{};
    default:
      return {2, {}};  // Alt with a key the PC gives no code
  }
}

// Bytes of a control sequence (parameters and intermediates 0x20-0x3F, then a final byte
// 0x40-0x7E) or of a control string (anything up to ST or BEL) are dropped as they come.
// A byte that came after a pause of `escapeWait` is typed input again, so a string whose
// end never comes cannot swallow the keys typed after it.
bool KeyDecoder::skipStep(TimePoint now) {
  forgetConsumedArrivals();
  auto piece = arrivals_.begin();
  constexpr std::size_t none = std::string::npos;
  std::size_t i = 0, end = none;  // end: how many bytes the skip takes with it
  for (; i < buffer_.size(); ++i) {
    while (std::next(piece) != arrivals_.end() && std::next(piece)->first <= consumed_ + i) ++piece;
    if (piece->second - skipLast_ > escapeWait) {
      end = i;
      break;
    }
    skipLast_ = piece->second;
    auto b = static_cast<std::uint8_t>(buffer_[i]);
    if (skip_ == Skip::Sequence) {
      if (b >= 0x40 && b <= 0x7E) end = i + 1;
      if (b < 0x20 || b > 0x7E) end = i;  // broken off: the byte is input of its own
    } else if (b == 7) {
      end = i + 1;
    } else if (b == esc) {
      if (i + 1 < buffer_.size())
        end = buffer_[i + 1] == '\\' ? i + 2 : i;  // ST, or ESC beginning what follows
      else if (now - piece->second < escapeWait)
        break;  // the rest of ST may be on its way
      else
        end = i;  // a lone Escape key after all
    }
    if (end != none) break;
  }
  std::size_t dropped = end == none ? i : end;
  buffer_.erase(0, dropped);
  consumed_ += dropped;
  if (end == none) return false;
  skip_ = Skip::None;
  return true;
}

KeyDecoder::Step KeyDecoder::utf8Step(std::string_view in, bool complete) const {
  auto lead = static_cast<std::uint8_t>(in[0]);
  std::size_t length = utf8Length(lead);
  if (length == 0) return {1, {}};
  char32_t cp = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= in.size()) return complete ? Step{in.size(), {}} : Step{};
    auto b = static_cast<std::uint8_t>(in[i]);
    if ((b & 0xC0) != 0x80) return {i, {}};
    cp = (cp << 6) | (b & 0x3F);
  }
  auto byte = unicodeToCp437(cp);
  if (!byte) return {length, {}};
  return {length, KeyValue(1, static_cast<char>(*byte))};
}

KeyDecoder::Step KeyDecoder::plainStep(std::string_view in) const {
  char c = in[0];
  if (c == '\x7f') return {1, "\b"};
  if (c == '\0') return {1, extendedKey(key::nul)};
  return {1, KeyValue(1, c)};
}

}  // namespace telvaro

#include "platform/netmodem/net_command.h"

#include <arpa/inet.h>

#include <algorithm>

#include "text/text.h"

namespace telvaro {

std::optional<CommandLineEditor::Finished> CommandLineEditor::feed(char byte, std::string& echo) {
  auto code = static_cast<unsigned char>(byte);
  if (byte == '\r') {
    echo += byte;
    Finished line{std::move(text_), overlong_};
    clear();
    return line;
  }
  if (code == 8 || code == 127) {
    if (!text_.empty() && !overlong_) {
      text_.pop_back();
      echo += "\b \b";
    }
    return std::nullopt;
  }
  // Line feeds after the carriage return, XON/XOFF and other controls are no part of a
  // command; they are neither kept nor echoed.
  if (code < 32) return std::nullopt;
  echo += byte;
  if (text_.size() < maxLength)
    text_ += byte;
  else
    overlong_ = true;
  return std::nullopt;
}

void CommandLineEditor::clear() {
  text_.clear();
  overlong_ = false;
}

namespace {

ModemCommand commandOf(ModemVerb verb, int value = 0) {
  ModemCommand command;
  command.verb = verb;
  command.value = value;
  return command;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// An optional digit after a command letter, within [0, highest]; `fallback` when none.
bool takeDigit(std::string_view s, std::size_t& i, int highest, int fallback, int& value) {
  if (i < s.size() && isDigit(s[i])) {
    value = s[i++] - '0';
    return value <= highest;
  }
  value = fallback;
  return fallback >= 0;
}

struct VerbRow {
  char letter;
  ModemVerb verb;
  int highest;   // largest digit accepted after the letter
  int fallback;  // value without a digit; -1: a digit is required
};

constexpr VerbRow verbTable[] = {
    {'E', ModemVerb::Echo, 1, 0},     {'Z', ModemVerb::Reset, 0, 0},
    {'I', ModemVerb::Identify, 9, 0}, {'H', ModemVerb::HangUp, 0, 0},
    {'O', ModemVerb::Online, 0, 0},   {'F', ModemVerb::Format, 4, -1},
};

std::optional<std::vector<ModemCommand>> parseAtCommands(std::string_view s) {
  std::vector<ModemCommand> commands;
  std::size_t i = 0;
  while (i < s.size()) {
    char letter = upperCase(s[i++]);
    if (letter == 'D') {
      ModemCommand dial = commandOf(ModemVerb::Dial);
      if (i < s.size() && (upperCase(s[i]) == 'T' || upperCase(s[i]) == 'P'))
        dial.telnet = upperCase(s[i++]) == 'T';
      dial.dialString = std::string(s.substr(i));
      constexpr std::string_view scheme = "rfc2217://";
      if (dial.dialString.size() >= scheme.size() &&
          sameIgnoringCase(std::string_view(dial.dialString).substr(0, scheme.size()), scheme)) {
        // A remote serial port speaks telnet: over raw TCP there is no way to reach it.
        if (!dial.telnet) return std::nullopt;
        dial.comPort = true;
        dial.dialString.erase(0, scheme.size());
      }
      commands.push_back(std::move(dial));
      return commands;
    }
    auto row = std::find_if(std::begin(verbTable), std::end(verbTable),
                            [&](const VerbRow& r) { return r.letter == letter; });
    if (row == std::end(verbTable)) return std::nullopt;
    ModemCommand command = commandOf(row->verb);
    if (!takeDigit(s, i, row->highest, row->fallback, command.value)) return std::nullopt;
    commands.push_back(std::move(command));
  }
  return commands;
}

}  // namespace

std::optional<std::vector<ModemCommand>> parseCommandLine(std::string_view line) {
  std::string s;
  for (char c : line)
    if (c != ' ') s += c;
  if (s.empty()) return std::vector<ModemCommand>{};
  if (s.size() >= 2 && upperCase(s[0]) == 'A' && upperCase(s[1]) == 'T')
    return parseAtCommands(std::string_view(s).substr(2));
  // The bare data-format command the program sends after every open.
  if (s.size() == 2 && upperCase(s[0]) == 'F' && s[1] >= '0' && s[1] <= '4')
    return std::vector<ModemCommand>{commandOf(ModemVerb::Format, s[1] - '0')};
  return std::nullopt;
}

namespace {

bool validLabel(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
    return false;
  return std::all_of(label.begin(), label.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A name worth asking a resolver about: "localhost", or labels of letters, digits and
// hyphens with a dot between them and a letter in the last. A dial string without a dot
// is a telephone number, letters or not ("9W5551234", "1-800-FLOWERS"), and never leaves
// the machine as a query.
bool resolvableHostName(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (equalsIgnoringCase(host, "localhost")) return true;
  if (host.find('.') == std::string_view::npos || host.size() > 253) return false;
  std::string_view last;
  while (true) {
    auto dot = host.find('.');
    last = host.substr(0, dot);
    if (!validLabel(last)) return false;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return std::any_of(last.begin(), last.end(),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

bool parsePort(std::string_view text, std::uint16_t& port) {
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), isDigit))
    return false;
  unsigned value = 0;
  for (char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value == 0 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

DialParse classifyHost(std::string host, std::uint16_t port, bool ipv6) {
  using Outcome = DialParse::Outcome;
  unsigned char address[16];
  DialTarget target{host, port};
  if (ipv6) {
    bool ok = ::inet_pton(AF_INET6, host.c_str(), address) == 1;
    return {ok ? Outcome::Target : Outcome::Unreachable, target};
  }
  bool numeric =
      std::all_of(host.begin(), host.end(), [](char c) { return isDigit(c) || c == '.'; });
  // Only a full dotted quad counts as an address: a bare number is a telephone number,
  // never the 32-bit address an old-style parser would make of it.
  if (numeric) {
    bool ok = ::inet_pton(AF_INET, host.c_str(), address) == 1;
    return {ok ? Outcome::Target : Outcome::Unreachable, target};
  }
  return {resolvableHostName(host) ? Outcome::Target : Outcome::Unreachable, target};
}

}  // namespace

DialParse parseDialString(std::string_view dial) {
  using Outcome = DialParse::Outcome;
  std::string s;
  for (char c : dial)
    if (c != ' ') s += c;
  std::string host = s;
  std::string_view portText;
  bool ipv6 = false;
  if (!s.empty() && s.front() == '[') {
    auto close = s.find(']');
    if (close == std::string::npos) return {Outcome::Invalid, {}};
    host = s.substr(1, close - 1);
    std::string_view rest = std::string_view(s).substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || rest.size() == 1)) return {Outcome::Invalid, {}};
    if (!rest.empty()) portText = rest.substr(1);
    ipv6 = true;
  } else if (std::count(s.begin(), s.end(), ':') > 1) {
    ipv6 = true;  // a bare IPv6 address takes the default port
  } else if (auto colon = s.find(':'); colon != std::string::npos) {
    host = s.substr(0, colon);
    portText = std::string_view(s).substr(colon + 1);
    if (portText.empty()) return {Outcome::Invalid, {}};
  }
  std::uint16_t port = 23;
  if (host.empty() || (!portText.empty() && !parsePort(portText, port)))
    return {Outcome::Invalid, {}};
  return classifyHost(std::move(host), port, ipv6);
}

}  // namespace telvaro

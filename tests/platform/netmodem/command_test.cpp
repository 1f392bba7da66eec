/*
 * Checks the modem's command side in three stages that build on each other. CommandLineEditor
 * turns typed characters into finished lines with their echo, parseCommandLine splits a line into
 * commands, and parseDialString sorts a dial string into a target, an unreachable number or an
 * invalid form. The stages are tested apart, each on plain strings, and nothing here opens a
 * connection. The parser tests are tables, with describe() writing the parsed commands back as
 * text to compare.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/netmodem/net_command.h"

namespace telvaro {
namespace {

// A parsed line written back compactly: "E1 H O D(T,host)" or "ERROR".
std::string describe(std::string_view line) {
  auto commands = parseCommandLine(line);
  // A refused line differs from a line without commands: "ATX4" gives ERROR, while "AT" and the
  // empty line give an empty list and so an empty string.
  if (!commands) return "ERROR";
  std::string out;
  for (const auto& c : *commands) {
    if (!out.empty()) out += ' ';
    switch (c.verb) {
      case ModemVerb::Echo:
        out += "E" + std::to_string(c.value);
        break;
      case ModemVerb::Reset:
        out += "Z";
        break;
      case ModemVerb::Identify:
        out += "I";
        break;
      case ModemVerb::HangUp:
        out += "H";
        break;
      case ModemVerb::Online:
        out += "O";
        break;
      case ModemVerb::Format:
        out += "F" + std::to_string(c.value);
        break;
      case ModemVerb::Dial:
        // The comPort flag is looked at before telnet, so a remote port shows as COM whatever its
        // telnet flag says.
        out += std::string("D(") +
               (c.comPort  ? "COM,"
                : c.telnet ? "T,"
                           : "P,") +
               c.dialString + ")";
        break;
    }
  }
  return out;
}

// One bad command refuses the whole line. A missing digit counts as 0, so ATE is E0, but F needs
// its digit, from 0 to 4. F also works without the AT in front.
TEST(ModemCommandLine, ParsesLines) {
  const std::pair<std::string, std::string> cases[] = {
      {"AT", ""},
      {"at", ""},
      {"aT e0", "E0"},
      {"ATE", "E0"},
      {"ATE1Z", "E1 Z"},
      {"ATI", "I"},
      {"ATI0", "I"},
      {"ATH", "H"},
      {"ATH0", "H"},
      {"ATO", "O"},
      {"ATZ0", "Z"},
      {"F 0", "F0"},
      {"F 4", "F4"},
      {"f3", "F3"},
      {"ATF 3", "F3"},  // with "Modem Cmnd." set to AT
      {"ATE0F 4", "E0 F4"},
      {"ATDT localhost:2323", "D(T,localhost:2323)"},
      {"atdp 127.0.0.1 : 7", "D(P,127.0.0.1:7)"},
      {"ATD host", "D(T,host)"},
      {"ATE0DTbbs.example", "E0 D(T,bbs.example)"},
      {"ATDT", "D(T,)"},
      {"ATDT rfc2217://127.0.0.1:2000", "D(COM,127.0.0.1:2000)"},
      {"ATD RFC2217://lab.example:7000", "D(COM,lab.example:7000)"},
      {"ATDT rfc2217://", "D(COM,)"},
      {"ATDP rfc2217://127.0.0.1:2000", "ERROR"},  // a remote port speaks telnet
      {"ATDT rfc2217:/127.0.0.1", "D(T,rfc2217:/127.0.0.1)"},
      {"F 5", "ERROR"},
      {"F", "ERROR"},
      {"ATF", "ERROR"},
      {"ATE2", "ERROR"},
      {"ATH1", "ERROR"},
      {"ATX4", "ERROR"},
      {"AT&F", "ERROR"},
      {"ATA", "ERROR"},
      {"HELLO", "ERROR"},
      {"A", "ERROR"},
      {"", ""},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(describe(line), expected) << line;
}

TEST(ModemCommandLine, ParsesDialStrings) {
  using O = DialParse::Outcome;
  struct Case {
    std::string dial;
    O outcome;
    std::string host;
    int port;
  };
  // Spaces are removed before the string is split, so "local host : 2 3" is localhost on port 23.
  // Without a port it is 23 as well. An address with several colons needs brackets to carry a
  // port; bare "::1" is all host.
  const Case cases[] = {
      {"localhost", O::Target, "localhost", 23},
      {"localhost:2323", O::Target, "localhost", 2323},
      {"local host : 2 3", O::Target, "localhost", 23},
      {"127.0.0.1:65535", O::Target, "127.0.0.1", 65535},
      {"bbs.example.org.", O::Target, "bbs.example.org.", 23},
      {"[::1]:2323", O::Target, "::1", 2323},
      {"[::1]", O::Target, "::1", 23},
      {"::1", O::Target, "::1", 23},
      {"LocalHost.", O::Target, "LocalHost.", 23},
      {"my-bbs.lan:2323", O::Target, "my-bbs.lan", 2323},
      // Telephone numbers reach no host and must never reach a resolver: a name needs a dot.
      {"1-800-FLOWERS", O::Unreachable, "", 0},
      {"9W5551234", O::Unreachable, "", 0},
      {"bbs:2323", O::Unreachable, "", 0},
      {"555-1234", O::Unreachable, "", 0},
      {"5551234", O::Unreachable, "", 0},  // not the address 0.84.193.66
      {"9,555-1234", O::Unreachable, "", 0},
      {"- --- --- ----", O::Unreachable, "", 0},
      {"1.2.3", O::Unreachable, "", 0},
      {"-host", O::Unreachable, "", 0},
      {"a..b", O::Unreachable, "", 0},
      {"[::g]", O::Unreachable, "", 0},
      {"host;rm -rf", O::Unreachable, "", 0},
      {"", O::Invalid, "", 0},
      {"host:", O::Invalid, "", 0},
      {":23", O::Invalid, "", 0},
      {"host:0", O::Invalid, "", 0},
      {"host:65536", O::Invalid, "", 0},
      {"host:23x", O::Invalid, "", 0},
      {"[::1", O::Invalid, "", 0},
      {"[::1]23", O::Invalid, "", 0},
  };
  for (const auto& c : cases) {
    DialParse parsed = parseDialString(c.dial);
    EXPECT_EQ(parsed.outcome, c.outcome) << c.dial;
    // Only a target has a host and a port to compare; in the other rows these columns are fillers.
    if (c.outcome != O::Target) continue;
    EXPECT_EQ(parsed.target.host, c.host) << c.dial;
    EXPECT_EQ(parsed.target.port, c.port) << c.dial;
  }
}

struct Typed {
  std::string echo;
  std::vector<CommandLineEditor::Finished> lines;
};

// The echo of all keys is joined, while a line is added only when feed() reports one finished. The
// editor belongs to the caller, so an unfinished line carries over to the next call.
Typed type(CommandLineEditor& editor, std::string_view keys) {
  Typed t;
  for (char c : keys)
    if (auto line = editor.feed(c, t.echo)) t.lines.push_back(*line);
  return t;
}

TEST(ModemCommandLine, EditorEchoesAndEditsTheLine) {
  CommandLineEditor editor;
  // The literal is split after \x11 because the A of AT is a hex digit and would become part of
  // the escape.
  Typed t = type(editor,
                 "ATX\bI\r\n\x11"
                 "AT\x13\r");
  // Backspace echoes as back, space, back, which wipes the X from the screen.
  EXPECT_EQ(t.echo, "ATX\b \bI\rAT\r");  // line feed, XON and XOFF are not part of a command
  ASSERT_EQ(t.lines.size(), 2u);
  EXPECT_EQ(t.lines[0].text, "ATI");
  EXPECT_EQ(t.lines[1].text, "AT");
  EXPECT_EQ(type(editor, "\b\b\r").echo, "\r") << "nothing to erase";
}

TEST(ModemCommandLine, LineOverTheLimitIsMarked) {
  CommandLineEditor editor;
  // AT and the padding make exactly maxLength characters, so this line still fits and the added Z
  // below is the first one too many.
  std::string longest = "AT" + std::string(CommandLineEditor::maxLength - 2, ' ');
  Typed fits = type(editor, longest + "\r");
  ASSERT_EQ(fits.lines.size(), 1u);
  EXPECT_FALSE(fits.lines[0].overlong);
  Typed over = type(editor, longest + "Z\r");
  ASSERT_EQ(over.lines.size(), 1u);
  EXPECT_TRUE(over.lines[0].overlong);
  // Uses the same editor on purpose, since a new one could not show that the mark is cleared.
  Typed next = type(editor, "AT\r");
  EXPECT_FALSE(next.lines[0].overlong) << "the mark ends with its line";
}

}  // namespace
}  // namespace telvaro

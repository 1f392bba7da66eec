// The network modem's command mode, without any I/O: the line editor that collects what the
// program types, the parser of a finished command line, and the dial string.
//
// A command line is either a data-format command ("F 0" to "F 4", with or without "AT"
// before it) or "AT" followed by commands, in any case, spaces ignored:
//   E0/E1 echo, Z reset, I identification, H hang up, O back on line, F0-F4 data format,
//   D dial: the rest of the line, "T" (telnet) or "P" (raw TCP) first, then host[:port];
//     "rfc2217://host:port" after D or DT dials a remote serial port (RFC 2217 over
//     telnet).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvaro {

// Result texts, each framed by CR LF when sent.
namespace modemResult {
inline constexpr std::string_view ok = "OK", error = "ERROR", connected = "CONNECTED",
                                  noCarrier = "NO CARRIER", busy = "BUSY", noAnswer = "NO ANSWER";
}

inline constexpr std::string_view modemIdentification =
    "TELVARO network modem: telnet (ATDT), raw TCP (ATDP)";

// Collects one command line from typed bytes, with what the modem echoes for each.
class CommandLineEditor {
 public:
  static constexpr std::size_t maxLength = 255;

  // Takes one byte; returns the finished line at a carriage return. `echo` gets what the
  // modem shows for the byte when echo is on. A line over maxLength comes back as
  // `overlong` (the modem answers ERROR).
  struct Finished {
    std::string text;
    bool overlong = false;
  };
  std::optional<Finished> feed(char byte, std::string& echo);
  void clear();

 private:
  std::string text_;
  bool overlong_ = false;
};

enum class ModemVerb : std::uint8_t { Echo, Reset, Identify, HangUp, Online, Format, Dial };

struct ModemCommand {
  ModemVerb verb = ModemVerb::Echo;
  int value = 0;           // Echo: 0/1; Format: 0-4
  bool telnet = true;      // Dial: T (or none) or P
  bool comPort = false;    // Dial: "rfc2217://" before the host, a remote serial port
  std::string dialString;  // Dial: what followed, spaces removed
};

// The commands of one line in order, or nullopt for ERROR. An empty line is no commands.
std::optional<std::vector<ModemCommand>> parseCommandLine(std::string_view line);

struct DialTarget {
  std::string host;  // a host name, dotted IPv4 address, or IPv6 address without brackets
  std::uint16_t port = 23;
};

// What a dial string names. A `Target` is an IPv4 or IPv6 address, "localhost", or a host
// name with a dot in it, each optionally with ":port". Anything else is `Unreachable`, a
// telephone number ("555-1234", "9,5551234", "9W5551234", "1-800-FLOWERS"): the modem
// answers NO CARRIER at once without asking any resolver. `Invalid`: a missing host or a
// bad port, ERROR.
struct DialParse {
  enum class Outcome : std::uint8_t { Target, Unreachable, Invalid } outcome;
  DialTarget target;
};
DialParse parseDialString(std::string_view dial);

}  // namespace telvaro

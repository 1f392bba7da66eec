/*
 * Turns the argument list into one CommandLine in a single pass from left to right. Each argument
 * is tried against the known forms in a fixed order, and the helpers write what they find straight
 * into the result. An option's value comes from behind its "=" or from the next argument, in which
 * case the loop's index moves on with it. Helpers that check a value report a fault as text, where
 * empty means success, and the first fault ends the parse.
 */
#include "platform/command_line.h"

#include <array>
#include <charconv>
#include <optional>

#include "platform/platform.h"

namespace telvaro {

namespace {

struct PortOption {
  std::string_view option;
  std::string_view port;
};
// The port names, colon included, are the keys under which `ports` and `speeds` are filled, so
// both maps must use the same spelling.
constexpr std::array<PortOption, 2> portOptions = {{{"--com1", "COM1:"}, {"--com2", "COM2:"}}};

// "--com1" (the device follows) or "--com1=DEVICE" (in `value`); null for anything else.
const PortOption* portOption(std::string_view argument, std::optional<std::string_view>& value) {
  for (const PortOption& option : portOptions) {
    if (argument == option.option) return &option;
    // An exact match has returned already, so a matching start means at least one more character
    // and the index is in range. "--com10" has '0' there and is no match.
    if (argument.starts_with(option.option) && argument[option.option.size()] == '=') {
      value = argument.substr(option.option.size() + 1);
      return &option;
    }
  }
  return nullptr;
}

// Starts from a fresh CommandLine, so bindings and actions gathered before the fault do not reach
// the caller.
CommandLine usage(std::string error) {
  CommandLine line;
  line.action = CommandLine::Action::Usage;
  line.error = std::move(error);
  return line;
}

// A whole number of at most `digits` digits, or nothing.
std::optional<int> wholeNumber(std::string_view text, std::size_t digits) {
  int value = 0;
  // The limit counts leading zeros too. The callers pass 7 and 5, which keeps every accepted
  // number well inside an int.
  if (text.empty() || text.size() > digits) return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "12x" is refused by the test of
  // `end`; it also reads a minus sign, hence the test for negative values.
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// "DEVICE:RATE": the speed taken off the device's name into `line.speeds`.
std::string takeSpeed(CommandLine& line, std::string_view port, std::string_view& device) {
  // The last colon counts: "/dev/ttyACM0:250000" gives the rate "250000" and leaves
  // "/dev/ttyACM0".
  const auto colon = device.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == device.size()) return {};
  const std::string_view rate = device.substr(colon + 1);
  // A tail that is not all digits belongs to the name, as in "usb-0:1.0", and is no error.
  if (rate.find_first_not_of("0123456789") != std::string_view::npos) return {};
  // Eight digits or more give no number and so end in the same message as a speed that is not
  // valid.
  const std::optional<int> baud = wholeNumber(rate, 7);
  if (!baud || !validLineSpeed(*baud)) return "no such speed " + std::string(rate);
  // Stored before bind() knows whether the port is free; if it is not, the error discards the
  // whole line and this speed with it.
  line.speeds[std::string(port)] = *baud;
  device.remove_suffix(rate.size() + 1);
  return {};
}

// "on", "off" or "pulse:MS" for --dtr and --rts; MS for --break.
std::string lineAction(CommandLine& line, std::string_view option, std::string_view value) {
  // Starts out as a Pulse, which a break and "pulse:MS" both keep; only "on" and "off" change it,
  // and they leave `millis` at 0.
  LineAction action;
  std::string_view length = value;
  if (option == "--break") {
    action.line = LineAction::Line::Break;
  } else {
    action.line = option == "--dtr" ? LineAction::Line::Dtr : LineAction::Line::Rts;
    if (value == "on" || value == "off") {
      action.change = value == "on" ? LineAction::Change::Set : LineAction::Change::Clear;
      line.lineActions.push_back(action);
      return {};
    }
    if (!value.starts_with("pulse:")) return std::string(option) + " takes on, off or pulse:MS";
    // Drops "pulse:", so "pulse:100" leaves "100" for the same length check that a break gets.
    length.remove_prefix(6);
  }
  const std::optional<int> millis = wholeNumber(length, 5);
  // Five digits let through up to 99999, so the upper bound is still needed here.
  if (!millis || *millis < 1 || *millis > longestLineAction)
    return std::string(option) + ": a length of 1 to " + std::to_string(longestLineAction) + " ms";
  action.millis = *millis;
  line.lineActions.push_back(action);
  return {};
}

constexpr std::array<std::string_view, 3> lineOptions = {"--break", "--dtr", "--rts"};

// "--dtr" (the value follows) or "--dtr=VALUE"; empty for anything else.
std::string_view lineOption(std::string_view argument, std::optional<std::string_view>& value) {
  for (std::string_view option : lineOptions) {
    if (argument == option) return option;
    if (argument.starts_with(option) && argument[option.size()] == '=') {
      value = argument.substr(option.size() + 1);
      return option;
    }
  }
  // No entry of the table is empty, so an empty view can stand for "no match".
  return {};
}

// Binds `port` unless it is bound already; the error otherwise.
std::string bind(CommandLine& line, std::string_view port, std::string_view device) {
  if (device.empty()) return "an empty device name for " + std::string(port);
  if (std::string error = takeSpeed(line, port, device); !error.empty()) return error;
  // Checked again because takeSpeed may have used up the whole name: ":9600" leaves nothing.
  if (device.empty()) return "an empty device name for " + std::string(port);
  // emplace keeps an existing entry and reports it, so "--com1 A B" is refused: the bare B means
  // COM1: as well.
  if (!line.ports.emplace(std::string(port), std::filesystem::path(device)).second)
    return std::string(port) + " is bound twice";
  return {};
}

// --- the bench options ---

// Takes `argument` when it is a bench option (its value from `value` or the next argument):
// true when taken; `error` says what was wrong with it.
bool benchOption(std::string_view argument, const std::vector<std::string_view>& arguments,
                 std::size_t& i, BenchOptions& bench, std::string& error) {
  std::string_view name = argument;
  std::optional<std::string_view> value;
  // Split at the first "=", so "--log=a=b" logs to "a=b".
  if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
    name = argument.substr(0, equals);
    value = argument.substr(equals + 1);
  }
  if (name == "--timestamps") {
    if (value && *value != "capture") error = "--timestamps takes only =capture";
    // The value is taken only from behind "=". In "--timestamps capture" the second word is left
    // to the loop, which reads it as a DEVICE.
    bench.timestamps = value ? 2 : 1;
  } else if (name == "--hex" || name == "--log-time") {
    if (value) error = std::string(name) + " takes no value";
    (name == "--hex" ? bench.hex : bench.logTime) = true;
  } else if (name == "--log") {
    if (!value) {
      if (i + 1 == arguments.size()) {
        error = "--log needs a file or a directory";
        return true;
      }
      // Taken as it stands, even when it begins with a dash; moving `i` keeps the loop from
      // parsing it again.
      value = arguments[++i];
    }
    // Catches "--log=" too; an empty path would otherwise mean that no log was asked for.
    if (value->empty()) error = "--log needs a file or a directory";
    bench.log = std::filesystem::path(*value);
  } else {
    // `i` and `error` are untouched here, so the caller can go on to the other options.
    return false;
  }
  return true;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments) {
  CommandLine line;
  bool optionsEnd = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    std::string error;
    // The test for an empty argument comes before argument[0] is read; bind() then reports the
    // empty name. A lone "-" counts as a DEVICE.
    if (optionsEnd || argument.empty() || argument[0] != '-' || argument == "-") {
      error = bind(line, "COM1:", argument);
    } else if (argument == "--") {
      optionsEnd = true;
    } else if (argument == "--zmodem-auto") {
      line.zmodemAutoStart = true;
    } else if (argument == "--ansi" || argument == "--ansi=vt100") {
      line.ansi = true;
      // The last one given wins: "--ansi=vt100 --ansi" ends with `ansiVt` false.
      line.ansiVt = argument != "--ansi";
    } else if (argument == "--help" || argument == "--version") {
      // Asked alone, so a typing slip next to it is not passed over in silence.
      if (arguments.size() != 1) return usage(std::string(argument) + " takes no other argument");
      line.action = argument == "--help" ? CommandLine::Action::Help : CommandLine::Action::Version;
    } else if (benchOption(argument, arguments, i, line.bench, error)) {
    } else if (argument == "--watch-lines") {
      line.watchLines = true;
    } else if (std::optional<std::string_view> ignored; !lineOption(argument, ignored).empty()) {
      // The condition above only recognises the option; this second call fetches its value.
      std::optional<std::string_view> value;
      const std::string_view option = lineOption(argument, value);
      if (!value) {
        if (i + 1 == arguments.size()) return usage(std::string(option) + " needs a value");
        value = arguments[++i];
      }
      error = lineAction(line, option, *value);
    } else {
      std::optional<std::string_view> value;
      const PortOption* option = portOption(argument, value);
      // Last in the chain, so whatever begins with a dash and matched nothing before ends here.
      if (!option) return usage("unknown option " + std::string(argument));
      if (!value) {
        if (i + 1 == arguments.size()) return usage(std::string(argument) + " needs a device");
        value = arguments[++i];
      }
      error = bind(line, option->port, *value);
    }
    if (!error.empty()) return usage(error);
  }
  // With no arguments this is the default line: Action::Run with no bindings.
  return line;
}

std::string usageText() {
  // Kept by hand apart from the parser, so a new option needs its line here too. The final line
  // feed matters, as callers print the text without adding one.
  return "Usage: telvaro [--com1 DEVICE] [--com2 DEVICE] [options] [DEVICE]\n"
         "       telvaro --help | --version\n"
         "\n"
         "  DEVICE          binds COM1: to a host tty for this run, as --com1 does\n"
         "  --com1 DEVICE   binds COM1: to DEVICE, for example /dev/ttyUSB0\n"
         "  --com2 DEVICE   binds COM2: to DEVICE\n"
         "  --ansi[=vt100]  starts with the ANSI emulation on (Alt-A switches it);\n"
         "                  =vt100: as a VT100\n"
         "  --timestamps[=capture]  puts the time before each received line (Alt-I);\n"
         "                  =capture: in the capture file too\n"
         "  --hex           shows received bytes in hex (Alt-N)\n"
         "  --log PATH      logs every received byte to PATH, or to a new file in the\n"
         "                  directory PATH (Alt-G starts and stops the log)\n"
         "  --log-time      puts the time before each line of the log\n"
         "  --zmodem-auto   a ZMODEM start from the remote starts the transfer (Alt-U)\n"
         "  DEVICE:RATE     the port's speed for this run, e.g. /dev/ttyACM0:250000\n"
         "  --break MS      sends a break of MS milliseconds once the line is open\n"
         "  --dtr STATE     DTR on, off, or pulse:MS (turned over for MS ms and back)\n"
         "  --rts STATE     the same for RTS, in the order given, once the line is open\n"
         "  --watch-lines   row 25 tells each change of DCD and each ring (RI)\n"
         "  --help          shows this text\n"
         "  --version       shows the program's version\n"
         "\n"
         "A binding given here comes before dosdevices/com1 or dosdevices/com2 and is not\n"
         "saved. The current directory holds telvaro.def, telvaro.dir and telvaro.key.\n";
}

}  // namespace telvaro

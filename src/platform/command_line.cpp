#include "platform/command_line.h"

#include <array>
#include <optional>

namespace telvaro {

namespace {

struct PortOption {
  std::string_view option;
  std::string_view port;
};
constexpr std::array<PortOption, 2> portOptions = {{{"--com1", "COM1:"}, {"--com2", "COM2:"}}};

// "--com1" (the device follows) or "--com1=DEVICE" (in `value`); null for anything else.
const PortOption* portOption(std::string_view argument, std::optional<std::string_view>& value) {
  for (const PortOption& option : portOptions) {
    if (argument == option.option) return &option;
    if (argument.starts_with(option.option) && argument[option.option.size()] == '=') {
      value = argument.substr(option.option.size() + 1);
      return &option;
    }
  }
  return nullptr;
}

CommandLine usage(std::string error) {
  CommandLine line;
  line.action = CommandLine::Action::Usage;
  line.error = std::move(error);
  return line;
}

// Binds `port` unless it is bound already; the error otherwise.
std::string bind(CommandLine& line, std::string_view port, std::string_view device) {
  if (device.empty()) return "an empty device name for " + std::string(port);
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
  if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
    name = argument.substr(0, equals);
    value = argument.substr(equals + 1);
  }
  if (name == "--timestamps") {
    if (value && *value != "capture") error = "--timestamps takes only =capture";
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
      value = arguments[++i];
    }
    if (value->empty()) error = "--log needs a file or a directory";
    bench.log = std::filesystem::path(*value);
  } else {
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
    if (optionsEnd || argument.empty() || argument[0] != '-' || argument == "-") {
      error = bind(line, "COM1:", argument);
    } else if (argument == "--") {
      optionsEnd = true;
    } else if (argument == "--ansi" || argument == "--ansi=vt100") {
      line.ansi = true;
      line.ansiVt = argument != "--ansi";
    } else if (argument == "--help" || argument == "--version") {
      // Asked alone, so a typing slip next to it is not passed over in silence.
      if (arguments.size() != 1) return usage(std::string(argument) + " takes no other argument");
      line.action = argument == "--help" ? CommandLine::Action::Help : CommandLine::Action::Version;
    } else if (benchOption(argument, arguments, i, line.bench, error)) {
    } else {
      std::optional<std::string_view> value;
      const PortOption* option = portOption(argument, value);
      if (!option) return usage("unknown option " + std::string(argument));
      if (!value) {
        if (i + 1 == arguments.size()) return usage(std::string(argument) + " needs a device");
        value = arguments[++i];
      }
      error = bind(line, option->port, *value);
    }
    if (!error.empty()) return usage(error);
  }
  return line;
}

std::string usageText() {
  return "Usage: telvaro [--ansi[=vt100]] [--com1 DEVICE] [--com2 DEVICE] [bench options]\n"
         "               [DEVICE]\n"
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
         "  --help          shows this text\n"
         "  --version       shows the program's version\n"
         "\n"
         "A binding given here comes before dosdevices/com1 or dosdevices/com2 and is not\n"
         "saved. The current directory holds telvaro.def, telvaro.dir and telvaro.key.\n";
}

}  // namespace telvaro

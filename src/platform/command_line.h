// The program's command line:
//
//   telvaro [--com1 DEVICE] [--com2 DEVICE] [options] [DEVICE]
//   telvaro --help | --version
//
// The bench options: --timestamps[=capture], --hex, --log PATH, --log-time (each
// `--option=VALUE` or `--option VALUE` where it takes one).
//
// A DEVICE binds the port for this run as a link in dosdevices/ would, in front of any
// such link, without writing the folder; a bare DEVICE binds COM1:. `--com1=DEVICE` is
// the same as `--com1 DEVICE`, and after `--` every argument is a DEVICE. Pure: nothing is
// opened or looked up here, so a device that is missing is found when the port is opened,
// as for a link that leads nowhere. `--zmodem-auto`: a ZMODEM start seen in the
// terminal starts the transfer, as Alt-U makes it; without it the start is text.
//
// A DEVICE that ends in a colon and digits ("/dev/ttyUSB0:250000") gives the port's speed
// for the run with it, in place of the stored "Baud rate" (write "./name:1" for a file
// whose name ends so). --break, --dtr and --rts are done in the order given once the line
// is open at start-up: a break of MS milliseconds, DTR or RTS set, cleared, or turned
// over for MS milliseconds and back (a board's reset and boot pins).
// `--ansi` starts with the ANSI emulation on, as ANSI-BBS; `--ansi=vt100` as a VT100.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace telvaro {

// Port name ("COM1:", "COM2:") to the host path it is bound to for the run.
using PortBindings = std::map<std::string, std::filesystem::path, std::less<>>;

// One control of the line asked for on the command line.
struct LineAction {
  enum class Line : std::uint8_t { Break, Dtr, Rts } line = Line::Break;
  enum class Change : std::uint8_t { Set, Clear, Pulse } change = Change::Pulse;
  int millis = 0;  // a break's or a pulse's length
  bool operator==(const LineAction&) const = default;
};

// The longest break or pulse the command line or Alt-B takes, in milliseconds.
inline constexpr int longestLineAction = 60000;

// The bench views asked for on the command line.
struct BenchOptions {
  int timestamps = 0;  // 0: off, 1: on the screen, 2: on the screen and in the capture
  bool hex = false;
  std::filesystem::path log;  // a file, or a directory for a fresh name; empty: none
  bool logTime = false;
};

struct CommandLine {
  enum class Action { Run, Help, Version, Usage };
  Action action = Action::Run;
  PortBindings ports;
  std::map<std::string, int, std::less<>> speeds;  // port to the speed given with its DEVICE
  std::vector<LineAction> lineActions;
  bool watchLines = false;  // --watch-lines: row 25 tells changes of DCD and RI
  bool ansi = false;    // --ansi: the emulation on at the start
  bool ansiVt = false;  // --ansi=vt100: as a VT100
  BenchOptions bench;
  bool zmodemAutoStart = false;
  std::string error;  // with Usage: what was wrong, for the message
};

// The arguments after the program's name.
CommandLine parseCommandLine(const std::vector<std::string_view>& arguments);

// The usage lines (for --help and after a bad argument), each ending with a line feed.
std::string usageText();

}  // namespace telvaro

// The program's command line:
//
//   telvaro [--ansi[=vt100]] [--com1 DEVICE] [--com2 DEVICE] [bench options] [DEVICE]
//   telvaro --help | --version
//
// The bench options: --timestamps[=capture], --hex, --log PATH, --log-time (each
// `--option=VALUE` or `--option VALUE` where it takes one).
//
// A DEVICE binds the port for this run as a link in dosdevices/ would, in front of any
// such link, without writing the folder; a bare DEVICE binds COM1:. `--com1=DEVICE` is
// the same as `--com1 DEVICE`, and after `--` every argument is a DEVICE. Pure: nothing is
// opened or looked up here, so a device that is missing is found when the port is opened,
// as for a link that leads nowhere. `--ansi` starts with the ANSI emulation on, as
// ANSI-BBS; `--ansi=vt100` as a VT100.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace telvaro {

// Port name ("COM1:", "COM2:") to the host path it is bound to for the run.
using PortBindings = std::map<std::string, std::filesystem::path, std::less<>>;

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
  bool ansi = false;    // --ansi: the emulation on at the start
  bool ansiVt = false;  // --ansi=vt100: as a VT100
  BenchOptions bench;
  std::string error;  // with Usage: what was wrong, for the message
};

// The arguments after the program's name.
CommandLine parseCommandLine(const std::vector<std::string_view>& arguments);

// The usage lines (for --help and after a bad argument), each ending with a line feed.
std::string usageText();

}  // namespace telvaro

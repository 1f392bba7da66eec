// The command line: what each argument list asks for, and what is refused.
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace telvaro {
namespace {

using Action = CommandLine::Action;

// The views made here point into the caller's strings, and the vector of views is gone on return.
// A test that passes a braced list keeps those strings only to the end of its statement, so a
// result held longer, as `line` is below, must own its text.
CommandLine parsed(const std::vector<std::string>& arguments) {
  return parseCommandLine(std::vector<std::string_view>(arguments.begin(), arguments.end()));
}

// An argument that is no option binds COM1:, just as --com1 does, and an option's value may follow
// as the next argument or after "=". An empty list of arguments is a plain run with nothing bound,
// not a request for the usage.
TEST(CommandLine, RunsHelpAndVersion) {
  struct Case {
    std::vector<std::string> arguments;
    Action action;
    PortBindings ports;
  };
  const Case cases[] = {
      {{}, Action::Run, {}},
      {{"/dev/ttyUSB0"}, Action::Run, {{"COM1:", "/dev/ttyUSB0"}}},
      {{"--com1", "/dev/ttyUSB0"}, Action::Run, {{"COM1:", "/dev/ttyUSB0"}}},
      {{"--com2", "/dev/ttyS1"}, Action::Run, {{"COM2:", "/dev/ttyS1"}}},
      {{"--com2=/dev/ttyS1", "/dev/ttyUSB0"},
       Action::Run,
       {{"COM1:", "/dev/ttyUSB0"}, {"COM2:", "/dev/ttyS1"}}},
      {{"--com1=ports/a", "--com2", "ports/b"},
       Action::Run,
       {{"COM1:", "ports/a"}, {"COM2:", "ports/b"}}},
      // After "--" a name may start with a dash; "-" alone is a name too.
      {{"--", "-odd"}, Action::Run, {{"COM1:", "-odd"}}},
      {{"-"}, Action::Run, {{"COM1:", "-"}}},
      {{"--help"}, Action::Help, {}},
      {{"--version"}, Action::Version, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    CommandLine line = parsed(c.arguments);
    // The parser's own message is printed with a mismatch, so a list refused by mistake shows the
    // reason at once.
    EXPECT_EQ(line.action, c.action) << line.error;
    EXPECT_EQ(line.ports, c.ports);
  }
}

// The switch takes no value from the argument after it: /dev/ttyUSB0 must still end up as the
// binding of COM1:.
TEST(CommandLine, ZmodemAutoTurnsTheAutoStartOn) {
  EXPECT_FALSE(parsed({}).zmodemAutoStart);
  const CommandLine line = parsed({"--zmodem-auto", "/dev/ttyUSB0"});
  EXPECT_EQ(line.action, Action::Run) << line.error;
  EXPECT_TRUE(line.zmodemAutoStart);
  EXPECT_EQ(line.ports, (PortBindings{{"COM1:", "/dev/ttyUSB0"}}));
  // After "--" it is a device's name.
  EXPECT_FALSE(parsed({"--", "--zmodem-auto"}).zmodemAutoStart);
}

// --ansi starts the emulation on; it mixes with the bindings in any order, and off is the
// default.
TEST(CommandLine, AnsiStartsTheEmulationOn) {
  EXPECT_FALSE(parsed({}).ansi);
  EXPECT_FALSE(parsed({"/dev/ttyUSB0"}).ansi);
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--ansi"}, {"--ansi", "/dev/ttyUSB0"}, {"--com2", "/dev/ttyS1", "--ansi"}}) {
    const CommandLine line = parsed(arguments);
    EXPECT_EQ(line.action, Action::Run) << line.error;
    EXPECT_TRUE(line.ansi);
  }
  // After "--" it is a device name like any other.
  EXPECT_FALSE(parsed({"--", "--ansi"}).ansi);
  // Two flags carry the choice: plain --ansi sets `ansi` alone, while --ansi=vt100 sets both
  // `ansi` and `ansiVt`. Another value, such as 1, is refused instead of being read as "on".
  EXPECT_FALSE(parsed({"--ansi"}).ansiVt);
  EXPECT_TRUE(parsed({"--ansi=vt100"}).ansi);
  EXPECT_TRUE(parsed({"--ansi=vt100"}).ansiVt);
  EXPECT_EQ(parsed({"--ansi=1"}).action, Action::Usage);
  EXPECT_NE(usageText().find("--ansi"), std::string::npos);
}

TEST(CommandLine, BadArgumentsAskForTheUsage) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // The messages also fix which check comes first. In ":250000" the speed is split off before the
  // name is looked at, and 250000 is a speed the parser accepts, so the complaint is about the
  // empty name. Option names must match whole: --com1x is unknown, not --com1 with something after
  // it. The lengths 0 and 60001 lie just outside the two ends of the allowed range.
  const Case cases[] = {
      {{"--com3", "/dev/ttyS2"}, "unknown option --com3"},
      {{"-x"}, "unknown option -x"},
      {{"--com1"}, "--com1 needs a device"},
      {{"--com1="}, "an empty device name for COM1:"},
      {{""}, "an empty device name for COM1:"},
      {{"/dev/ttyUSB0", "/dev/ttyUSB1"}, "COM1: is bound twice"},
      {{"--com1", "a", "b"}, "COM1: is bound twice"},
      {{"--com2", "a", "--com2=b"}, "COM2: is bound twice"},
      {{"--help", "/dev/ttyUSB0"}, "--help takes no other argument"},
      {{"/dev/ttyUSB0", "--version"}, "--version takes no other argument"},
      {{"--com1x", "a"}, "unknown option --com1x"},
      {{"/dev/ttyUSB0:1000"}, "no such speed 1000"},
      {{"--com1", "/dev/ttyUSB0:4000001"}, "no such speed 4000001"},
      {{":250000"}, "an empty device name for COM1:"},
      {{"--break"}, "--break needs a value"},
      {{"--break", "0"}, "--break: a length of 1 to 60000 ms"},
      {{"--break=60001"}, "--break: a length of 1 to 60000 ms"},
      {{"--dtr", "up"}, "--dtr takes on, off or pulse:MS"},
      {{"--rts=pulse:"}, "--rts: a length of 1 to 60000 ms"},
      {{"--rts=pulse:x"}, "--rts: a length of 1 to 60000 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    CommandLine line = parsed(c.arguments);
    // A refusal shows in two places, the action and the message. Both are checked, since a message
    // beside Action::Run would still start the program.
    EXPECT_EQ(line.action, Action::Usage);
    EXPECT_EQ(line.error, c.error);
  }
}

// A device's speed for the run after its last colon; the line's controls in order.
TEST(CommandLine, SpeedsAndLineControls) {
  // --dtr is given twice on purpose. Line controls are a sequence to carry out, so the second must
  // not overwrite the first, whereas a second binding of one port is an error.
  CommandLine line =
      parsed({"--com1", "/dev/ttyACM0:250000", "--com2=/dev/ttyS0:9600", "--rts", "off",
              "--dtr=pulse:100", "--break", "250", "--dtr", "on", "--watch-lines"});
  EXPECT_EQ(line.action, Action::Run) << line.error;
  EXPECT_TRUE(line.watchLines);
  // The speed has been cut from each name: "/dev/ttyACM0:250000" leaves "/dev/ttyACM0" here and
  // 250000 under the same port in `speeds`.
  EXPECT_EQ(line.ports, (PortBindings{{"COM1:", "/dev/ttyACM0"}, {"COM2:", "/dev/ttyS0"}}));
  EXPECT_EQ(line.speeds,
            (std::map<std::string, int, std::less<>>{{"COM1:", 250000}, {"COM2:", 9600}}));
  using L = LineAction;
  // The number is a length in milliseconds and has a meaning only for a pulse; on and off carry 0.
  // --break 250 becomes a pulse of 250, the same form that --dtr=pulse:100 gives.
  EXPECT_EQ(line.lineActions, (std::vector<LineAction>{{L::Line::Rts, L::Change::Clear, 0},
                                                       {L::Line::Dtr, L::Change::Pulse, 100},
                                                       {L::Line::Break, L::Change::Pulse, 250},
                                                       {L::Line::Dtr, L::Change::Set, 0}}));
  // A colon without digits after it is the name's own.
  line = parsed({"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"});
  // After the last colon stands "1.0-port0", which begins with a digit but is not a number, so the
  // whole text stays the name and no speed is recorded.
  EXPECT_EQ(line.ports.at("COM1:"), "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0");
  EXPECT_TRUE(line.speeds.empty());
  // Without any of them, nothing.
  line = parsed({"/dev/ttyUSB0"});
  EXPECT_TRUE(line.speeds.empty());
  EXPECT_TRUE(line.lineActions.empty());
  EXPECT_FALSE(line.watchLines);
}

}  // namespace
}  // namespace telvaro

namespace telvaro {
namespace {

// Each row gives the complete set of bench values, so an option that disturbed one of the others
// would show up too. The directory "logs/" is passed on as written, with its slash.
TEST(CommandLine, TakesTheBenchOptions) {
  struct Case {
    std::vector<std::string> arguments;
    // 0 without the option, 1 for plain --timestamps, 2 for --timestamps=capture.
    int timestamps;
    bool hex;
    std::string log;
    bool logTime;
  };
  const Case cases[] = {
      {{}, 0, false, "", false},
      {{"--timestamps"}, 1, false, "", false},
      {{"--timestamps=capture", "--hex"}, 2, true, "", false},
      {{"--log", "logs/", "--log-time", "/dev/ttyUSB0"}, 0, false, "logs/", true},
      {{"--log=a b.log", "--com2", "x"}, 0, false, "a b.log", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    CommandLine line = parsed(c.arguments);
    ASSERT_EQ(line.action, Action::Run) << line.error;
    EXPECT_EQ(line.bench.timestamps, c.timestamps);
    EXPECT_EQ(line.bench.hex, c.hex);
    EXPECT_EQ(line.bench.log, c.log);
    EXPECT_EQ(line.bench.logTime, c.logTime);
  }
  // --log takes the next argument as its value, so "a" is the log and only "b" is left to be the
  // device of COM1:.
  EXPECT_EQ(parsed({"--log", "a", "b"}).ports, (PortBindings{{"COM1:", "b"}}));
}

TEST(CommandLine, RefusesBadBenchOptions) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // --log with nothing after it and --log= with an empty value get the same message. The switches
  // refuse a value outright, even one that seems to agree with them, such as --hex=1.
  const Case cases[] = {
      {{"--log"}, "--log needs a file or a directory"},
      {{"--log="}, "--log needs a file or a directory"},
      {{"--timestamps=screen"}, "--timestamps takes only =capture"},
      {{"--hex=1"}, "--hex takes no value"},
      {{"--log-time=yes"}, "--log-time takes no value"},
      {{"--hexes"}, "unknown option --hexes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    CommandLine line = parsed(c.arguments);
    EXPECT_EQ(line.action, Action::Usage);
    EXPECT_EQ(line.error, c.error);
  }
}

}  // namespace
}  // namespace telvaro

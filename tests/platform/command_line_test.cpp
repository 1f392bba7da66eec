// The command line: what each argument list asks for, and what is refused.
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace telvaro {
namespace {

using Action = CommandLine::Action;

CommandLine parsed(const std::vector<std::string>& arguments) {
  return parseCommandLine(std::vector<std::string_view>(arguments.begin(), arguments.end()));
}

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
    EXPECT_EQ(line.action, c.action) << line.error;
    EXPECT_EQ(line.ports, c.ports);
  }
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

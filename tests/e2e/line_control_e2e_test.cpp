// The line's speed and control lines from the command line and the defaults file, on the
// real binary in tmux over a pty. A pty takes any speed as a number and keeps it, which
// its far end reads back; it has no modem lines and no break, so the program's requests
// for them are seen as its ioctls (strace), which a tty with the lines would act on.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/tty/custom_speed.h"
#include "settings/settings.h"
#include "support/file_text.h"
#include "support/program_in_tmux.h"
#include "support/pty.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LineControlE2e : public ProgramInTmux {
 protected:
  void SetUp() override {
    ProgramInTmux::SetUp();
    ASSERT_TRUE(pty.ok());
  }
  // The program's ioctls so far.
  std::string ioctls() { return fileText(dir_ / "ioctls.txt"); }
  std::string traced(const std::string& arguments) {
    return "exec strace -f -qq --seccomp-bpf -e trace=ioctl -o " + (dir_ / "ioctls.txt").string() +
           " " + programBinary().string() + " " + arguments;
  }
  PtyPair pty;
};

// Each of `calls` in the trace, in this order.
bool inOrder(const std::string& trace, const std::vector<std::string>& calls) {
  std::size_t at = 0;
  for (const std::string& call : calls) {
    at = trace.find(call, at);
    if (at == std::string::npos) return false;
  }
  return true;
}

TEST_F(LineControlE2e, CommandLineSpeedAndControlsReachTheTty) {
  startTerminal(
      traced("--com1 " + pty.slavePath() + ":250000 --rts off --dtr pulse:100 --break 200"));
  EXPECT_TRUE(eventually([&] { return customSpeed(pty.master()) == 250000; })) << screen();
  const std::vector<std::string> calls = {"TIOCMBIC, [TIOCM_RTS]", "TIOCMBIC, [TIOCM_DTR]",
                                          "TIOCMBIS, [TIOCM_DTR]", "TIOCSBRK", "TIOCCBRK"};
  EXPECT_TRUE(eventually([&] { return inOrder(ioctls(), calls); })) << ioctls();
  // The speed is the run's: the stored one stays.
  EXPECT_NE(fileText(dir_ / "telvaro.def").find("\"Baud rate\",\"300\""), std::string::npos);
}

TEST_F(LineControlE2e, AltBPulsesAndBreaksOnTheOpenLine) {
  startTerminal(traced("--com1 " + pty.slavePath()));
  tmux_.sendKeys({"M-b"});
  ASSERT_TRUE(tmux_.waitFor("===LINE CONTROL===")) << screen();
  tmux_.sendText("r");
  ASSERT_TRUE(tmux_.waitFor("RTS: S - set   C - clear   P - pulse:")) << screen();
  tmux_.sendText("p");
  ASSERT_TRUE(tmux_.waitFor("Pulse length in ms:")) << screen();
  typeLine("150");
  ASSERT_TRUE(tmux_.waitFor("Done.")) << screen();
  tmux_.sendKeys({"M-b"});
  tmux_.sendText("b");
  ASSERT_TRUE(tmux_.waitFor("Break length in ms:")) << screen();
  typeLine("300");
  EXPECT_TRUE(eventually([&] {
    return inOrder(ioctls(),
                   {"TIOCMBIC, [TIOCM_RTS]", "TIOCMBIS, [TIOCM_RTS]", "TIOCSBRK", "TIOCCBRK"});
  })) << ioctls();
}

// "Baud rate" in telvaro.def above the table's speeds, as written there by hand.
TEST_F(LineControlE2e, TheDefaultsFileTakesAnySpeedAboveTheTable) {
  DefaultsTable table = builtInDefaults();
  table.value[setting::baudRate] = "1000000";
  std::ofstream(dir_ / "telvaro.def", std::ios::binary) << formatDefaultsFile(table);
  fs::create_directory(dir_ / "dosdevices");
  fs::create_symlink(pty.slavePath(), dir_ / "dosdevices" / "com1");
  startTerminal();
  EXPECT_TRUE(eventually([&] { return customSpeed(pty.master()) == 1000000; })) << screen();
  tmux_.sendKeys({"M-h"});
  EXPECT_TRUE(tmux_.waitFor("Line       COM1:1000000,E,7,1")) << screen();
}

}  // namespace
}  // namespace telvaro::test

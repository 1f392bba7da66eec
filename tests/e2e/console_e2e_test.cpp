// The real binary in a tmux pane, its COM1: bound to a pty whose far end the test holds:
// what a person sees and types, and what the remote gets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "fkeys/fkeys.h"
#include "settings/settings.h"
#include "support/bound_line.h"
#include "support/file_text.h"
#include "support/tmux.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path binary = fs::path(TELVARO_BINARY_DIR) / "telvaro";

// telvaro.key with texts for F1 (index 1), Alt-F1 (11), Shift-F1 (21) and Ctrl-F1 (31).
void writeKeyFile(const fs::path& path) {
  std::string file = headerKeyRecord();
  for (int k = 1; k <= functionKeyCount; ++k) {
    const char* text = k == 1    ? "<f1>"
                       : k == 11 ? "<af1>"
                       : k == 21 ? "<sf1>"
                       : k == 31 ? "<cf1>"
                                 : "";
    file += encodeKeyRecord(text);
  }
  std::ofstream(path, std::ios::binary) << file;
}

// telvaro.def with the colours given and the built-in values otherwise.
void writeDefaults(const fs::path& path, int foreground, int background, int highIntensity) {
  DefaultsTable table = builtInDefaults();
  table.value[setting::foreground] = std::to_string(foreground);
  table.value[setting::background] = std::to_string(background);
  table.value[setting::highIntensity] = std::to_string(highIntensity);
  std::ofstream(path, std::ios::binary) << formatDefaultsFile(table);
}

class ConsoleE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(binary)) << binary << " is not built";
    ASSERT_TRUE(line_.ok());
    dir_ = line_.dir();
    writeKeyFile(dir_ / "telvaro.key");
  }

  void start(const std::string& command = binary.string()) {
    ASSERT_TRUE(tmux_.start(command, dir_));
    ASSERT_TRUE(tmux_.waitForRow(25, "Hit any key to continue", 10s)) << screen();
  }

  // Past the notice and the title to the terminal, with the modem set-up read off the line.
  void startTerminal(const std::string& command = binary.string()) {
    start(command);
    tmux_.sendKeys({"Space"});
    ASSERT_TRUE(tmux_.waitForRow(1, "===Proceed ...", 10s)) << screen();
    lineText(1s);
  }

  // What the program sent on the line within `limit` (returns early once `until` came).
  std::string lineText(std::chrono::milliseconds limit, std::string_view until = {}) {
    return line_.lineText(limit, until);
  }

  std::string screen() {
    std::string text;
    for (const std::string& row : tmux_.capture()) text += row + "\n";
    return text;
  }

  BoundLine line_;
  fs::path dir_;
  PtyPair& pty_ = line_.pty();
  Tmux tmux_;
};

TEST_F(ConsoleE2e, NoticeTitleAndTerminalScreens) {
  start();
  EXPECT_NE(tmux_.row(2).find("═══ M O R V A N E X ═══"), std::string::npos) << screen();
  EXPECT_NE(tmux_.row(6).find("╓──"), std::string::npos);
  // The notice's pointer for contributions leads to a section that exists.
  EXPECT_NE(tmux_.row(16).find("README.md says under \"Contributing\""), std::string::npos)
      << screen();
  EXPECT_NE(fileText(fs::path(TELVARO_SOURCE_DIR) / "README.md").find("\n## Contributing\n"),
            std::string::npos);
  tmux_.sendKeys({"Space"});
  ASSERT_TRUE(tmux_.waitForRow(1, "===Proceed ...", 10s)) << screen();
  EXPECT_NE(tmux_.row(1).find("MAKE SURE THAT YOUR MODEM IS ON"), std::string::npos);
  EXPECT_TRUE(tmux_.waitForRow(25, "^PrtSc=prnt  Alt- T=tran R=recv V=view D=dial E=echo M=mesg"));
  EXPECT_NE(tmux_.row(3).find("╒═══"), std::string::npos) << screen();

  ASSERT_TRUE(pty_.send("hello from the remote\r\n"));
  EXPECT_TRUE(tmux_.waitForRow(2, "hello from the remote")) << screen();
}

TEST_F(ConsoleE2e, TypedKeysReachTheLineDecoded) {
  startTerminal();
  struct Case {
    std::vector<std::string> keys;
    std::string line;
  };
  const Case cases[] = {
      {{"x"}, "x"},
      {{"C-c"}, "\x03"},
      {{"C-s"}, "\x13"},
      {{"C-q"}, "\x11"},
      {{"BSpace"}, "\b"},
      {{"Enter"}, "\r"},
      {{"Left"}, "\x1d"},
      {{"Right"}, "\x1c"},
      {{"F1"}, "<f1>"},
      {{"S-F1"}, "<sf1>"},
      {{"C-F1"}, "<cf1>"},
      {{"M-F1"}, "<af1>"},
      {{"C-Space"}, std::string(1, '\0')},
      {{"C-@"}, std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    tmux_.sendKeys(c.keys);
    EXPECT_EQ(lineText(2s, c.line), c.line) << c.keys[0];
  }
  tmux_.sendText("é");  // typed as UTF-8, sent as its code page 437 byte
  EXPECT_EQ(lineText(patience, "\x82"), "\x82");
}

// Answers a host terminal sends on its own come in with the keys and are dropped whole;
// the key typed after each reaches the line exactly. ESC X alone is still Alt-X.
TEST_F(ConsoleE2e, HostTerminalRepliesNeverReachTheLine) {
  startTerminal();
  const std::string replies[] = {
      "\x1b]11;rgb:0000/0000/0000\x1b\\",  // background colour
      "\x1b]10;rgb:ffff/ffff/ffff\a",      // foreground colour, ended by BEL
      "\x1bP1$r0m\x1b\\",                  // DECRQSS
      "\x1b_Gi=31;OK\x1b\\",               // APC
      "\x1b[?" + std::string(200, '1') + ";1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1c",
  };
  for (const std::string& reply : replies) {
    tmux_.sendText(reply + "x");
    EXPECT_EQ(lineText(patience, "x"), "x") << reply.substr(1, 20);
  }
  tmux_.sendKeys({"M-X"});
  EXPECT_TRUE(tmux_.waitFor("Do you want to do this (y/n)?")) << screen();
  tmux_.sendKeys({"n"});
  EXPECT_TRUE(tmux_.waitForRow(5, "===Proceed ...")) << screen();
}

TEST_F(ConsoleE2e, CommandKeysArriveAsExtendedKeys) {
  startTerminal();
  tmux_.sendKeys({"M-e"});
  EXPECT_TRUE(tmux_.waitFor("===ECHO ON===")) << screen();
  tmux_.sendKeys({"M-E"});  // Alt with Shift is the same key
  EXPECT_TRUE(tmux_.waitFor("===ECHO OFF===")) << screen();
  tmux_.sendKeys({"BTab"});
  EXPECT_TRUE(tmux_.waitFor("830424")) << screen();
  tmux_.sendKeys({"M-x"});
  EXPECT_TRUE(tmux_.waitFor("Do you want to do this (y/n)?")) << screen();
  tmux_.sendKeys({"n"});
  EXPECT_TRUE(tmux_.waitForRow(5, "===Proceed ...")) << screen();
  // Escape alone is a typed character, sent as it is.
  tmux_.sendKeys({"Escape"});
  EXPECT_EQ(lineText(patience, "\x1b"), "\x1b");
}

TEST_F(ConsoleE2e, ReceivedControlSequencesShowAsGlyphs) {
  startTerminal();
  std::string title = tmux_.paneFormat("#{pane_title}");
  ASSERT_TRUE(pty_.send("\x1b]0;pwned\x07\x1b[2J\x1b[31mred\x1b[H\x0e\x7f\r\n"));
  EXPECT_TRUE(tmux_.waitForRow(2, "←]0;pwned←[2J←[31mred←[H♫⌂")) << screen();
  EXPECT_NE(tmux_.row(1).find("===Proceed ..."), std::string::npos) << "the screen was cleared";
  EXPECT_EQ(tmux_.paneFormat("#{pane_title}"), title);
  // No colour change reached the pane: "red" is drawn like the text around it.
  for (const std::string& row : tmux_.capture(true))
    EXPECT_EQ(row.find("\x1b[31mred"), std::string::npos) << row;
}

// Many lines at once: the pane shows exactly the last 24 lines and the help line.
TEST_F(ConsoleE2e, ScrollingKeepsEveryRowExact) {
  startTerminal();
  std::string flood;
  auto line = [](int n) {
    std::string text = "line " + std::to_string(n) + " ";
    while (text.size() < 70) text += static_cast<char>('a' + (n + text.size()) % 26);
    return text;
  };
  // In pieces well under the receive queue's size, as this remote ignores XOFF.
  for (int n = 1; n <= 300; ++n) {
    flood += line(n) + "\r\n";
    if (n % 50 != 0) continue;
    ASSERT_TRUE(pty_.send(flood));
    flood.clear();
    ASSERT_TRUE(tmux_.waitFor(line(n))) << screen();
  }
  std::vector<std::string> rows = tmux_.capture();
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(rows[row - 1], line(277 + row)) << "row " << row;
  EXPECT_EQ(rows[23], "");
  EXPECT_NE(rows[24].find("^PrtSc=prnt"), std::string::npos);
}

// The PC palette reaches the pane in ANSI order: yellow (14) on blue (1), the help line
// in reverse; on an 8-colour terminal bright is bold and a bright background the dim one.
struct ColourCase {
  std::string term;
  std::vector<std::string> normal, reverse;
};

class ConsoleColours : public ConsoleE2e, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ConsoleColours, PcPaletteInAnsiOrder) {
  const ColourCase& c = GetParam();
  writeDefaults(dir_ / "telvaro.def", 14, 1, 12);
  // tmux sets TERM for the pane itself; the command overrides it.
  startTerminal("TERM=" + c.term + " exec " + binary.string());
  std::vector<std::string> rows = tmux_.capture(true);
  std::string proceed = rows[0].substr(0, rows[0].find("===Proceed"));
  std::string help = rows[24].substr(0, rows[24].find("^PrtSc"));
  for (const std::string& sgr : c.normal)
    EXPECT_NE(proceed.find(sgr), std::string::npos) << sgr.substr(1) << " in " << proceed;
  for (const std::string& sgr : c.reverse)
    EXPECT_NE(help.find(sgr), std::string::npos) << sgr.substr(1) << " in " << help;
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, ConsoleColours,
    ::testing::Values(
        ColourCase{"tmux-256color", {"\x1b[93m", "\x1b[44m"}, {"\x1b[34m", "\x1b[103m"}},
        ColourCase{"screen", {"\x1b[1m", "\x1b[33m", "\x1b[44m"}, {"\x1b[34m", "\x1b[43m"}}),
    [](const auto& info) {
      return info.param.term == "screen" ? std::string("EightColours")
                                         : std::string("SixteenColours");
    });

// A terminal that cannot place the cursor is refused with a word why, as an unknown
// one is, and the program ends with a failure status.
TEST_F(ConsoleE2e, TerminalsThatCannotPlaceTheCursorAreRefused) {
  struct Case {
    std::string term, why;
  };
  const Case cases[] = {
      {"dumb", "(TERM=dumb) cannot place the cursor"},
      {"no-such-terminal", "TERM unknown"},
  };
  for (const Case& c : cases) {
    Tmux tmux;
    ASSERT_TRUE(
        tmux.start("TERM=" + c.term + " " + binary.string() + "; echo status=$?; sleep 60", dir_));
    EXPECT_TRUE(tmux.waitFor("status=1")) << c.term;
    EXPECT_TRUE(tmux.waitFor(c.why)) << c.term;
  }
}

TEST_F(ConsoleE2e, SmallWindowShowsANoticeUntilEnlarged) {
  startTerminal();
  tmux_.resize(60, 20);
  EXPECT_TRUE(tmux_.waitForRow(1, "Please enlarge the window to 80 x 25")) << screen();
  tmux_.resize(80, 25);
  EXPECT_TRUE(tmux_.waitForRow(1, "===Proceed ...")) << screen();
  EXPECT_TRUE(tmux_.waitForRow(25, "^PrtSc=prnt")) << screen();
}

// The pid of the program under the pane's shell.
pid_t childOf(const std::string& parent) {
  std::ifstream children("/proc/" + parent + "/task/" + parent + "/children");
  pid_t pid = 0;
  children >> pid;
  return pid;
}

// Ended by a signal, the program leaves the host terminal as it found it, and the signal
// still ends it (the shell sees 128 + the signal number).
TEST_F(ConsoleE2e, SignalsRestoreTheHostTerminal) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    fs::remove(dir_ / "after.txt");
    Tmux tmux;
    ASSERT_TRUE(tmux.start("stty -g > before.txt; " + binary.string() +
                               "; echo status=$? > status.txt; stty -g > after.txt;"
                               " echo shell is back; sleep 60",
                           dir_));
    ASSERT_TRUE(tmux.waitForRow(25, "Hit any key to continue", 10s));
    pid_t program = childOf(tmux.paneFormat("#{pane_pid}"));
    ASSERT_GT(program, 0);
    EXPECT_EQ(tmux.paneFormat("#{alternate_on}"), "1");
    ASSERT_EQ(::kill(program, signal), 0);
    ASSERT_TRUE(tmux.waitFor("shell is back"));
    EXPECT_EQ(fileText(dir_ / "status.txt"), "status=" + std::to_string(128 + signal) + "\n");
    EXPECT_EQ(fileText(dir_ / "after.txt"), fileText(dir_ / "before.txt"));
    EXPECT_EQ(tmux.paneFormat("#{alternate_on}"), "0");
    EXPECT_EQ(tmux.paneFormat("#{cursor_flag}"), "1");
  }
}

// Stopped from outside (Ctrl-Z is a key here), the program gives the shell its terminal
// back as it found it; continued with fg, it is a full-screen program in raw mode again,
// with its whole screen redrawn.
TEST_F(ConsoleE2e, StopAndContinueGiveTheTerminalBackAndTakeItAgain) {
  ASSERT_TRUE(tmux_.start("exec env PS1='sh> ' bash --norc --noprofile -i", dir_));
  ASSERT_TRUE(tmux_.waitFor("sh>", 10s)) << screen();
  tmux_.sendText("stty -g > before.txt; " + binary.string() + "\n");
  ASSERT_TRUE(tmux_.waitForRow(25, "Hit any key to continue", 10s)) << screen();
  tmux_.sendKeys({"Space"});
  ASSERT_TRUE(tmux_.waitForRow(1, "===Proceed ...", 10s)) << screen();
  lineText(1s);
  pid_t program = childOf(tmux_.paneFormat("#{pane_pid}"));
  ASSERT_GT(program, 0);

  ASSERT_EQ(::kill(program, SIGTSTP), 0);
  ASSERT_TRUE(tmux_.waitFor("Stopped", 10s)) << screen();
  EXPECT_EQ(tmux_.paneFormat("#{alternate_on}"), "0");
  EXPECT_EQ(tmux_.paneFormat("#{keypad_flag}"), "0");
  EXPECT_EQ(tmux_.paneFormat("#{cursor_flag}"), "1");
  tmux_.sendText("stty -g > stopped.txt\n");
  auto fileSoon = [&](const fs::path& path) {
    for (auto end = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < end && fileText(path).empty();)
      std::this_thread::sleep_for(20ms);
    return fileText(path);
  };
  EXPECT_EQ(fileSoon(dir_ / "stopped.txt"), fileText(dir_ / "before.txt"));

  tmux_.sendText("fg\n");
  EXPECT_TRUE(tmux_.waitForRow(1, "===Proceed ...", 10s)) << screen();
  EXPECT_TRUE(tmux_.waitForRow(25, "^PrtSc=prnt")) << screen();
  EXPECT_EQ(tmux_.paneFormat("#{alternate_on}"), "1");
  EXPECT_EQ(tmux_.paneFormat("#{keypad_flag}"), "1");
  // Raw again: keys go out as they are typed, and Ctrl-Z and Ctrl-C are keys.
  tmux_.sendText("abc");
  EXPECT_EQ(lineText(5s, "abc"), "abc");
  tmux_.sendKeys({"C-z", "C-c"});
  EXPECT_EQ(lineText(5s, "\x1a\x03"), "\x1a\x03");
  ASSERT_EQ(::kill(program, SIGTERM), 0);
  EXPECT_TRUE(tmux_.waitFor("sh>", 10s)) << screen();
}

}  // namespace
}  // namespace telvaro::test

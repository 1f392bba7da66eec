// Real full-screen programs on the far side of a serial line, through the program in tmux
// with the ANSI emulation on and TERM=ansi on the host side (in the C locale: one byte a
// character, as on an ANSI terminal), against the same program in a
// plain tmux pane of 80 x 24: rows 1 to 24 must read the same. The far side is
// tools/pty_host: the line's pty joined to a terminal of the command's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/screen/cp437.h"
#include "support/child_process.h"
#include "support/program_in_tmux.h"
#include "support/tmux.h"
#include "support/wait.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// With TERM=ansi, curses draws lines with code page 437 bytes; in the plain pane's UTF-8
// locale it sends them as the Latin-1 characters of those bytes, read back here as code
// page 437, as the program shows them.
std::string asCodePage437(const std::string& row) {
  std::string out;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const auto b = static_cast<unsigned char>(row[i]);
    if ((b == 0xC2 || b == 0xC3) && i + 1 < row.size()) {
      const auto latin = static_cast<std::uint8_t>(((b & 0x1F) << 6) | (row[++i] & 0x3F));
      appendUtf8(out, cp437ToUnicode(latin));
    } else {
      out += row[i];
    }
  }
  return out;
}

// A plain pane's row captured with its escapes, as text: DEC line-drawing cells (between
// SO and SI there) as the code page 437 boxes the program draws for them, the colour
// sequences left out.
std::string withLineDrawing(const std::string& row) {
  static const std::pair<char, std::uint8_t> boxes[] = {
      {'l', 0xDA}, {'k', 0xBF}, {'m', 0xC0}, {'j', 0xD9}, {'q', 0xC4}, {'x', 0xB3},
      {'t', 0xC3}, {'u', 0xB4}, {'w', 0xC2}, {'v', 0xC1}, {'n', 0xC5}, {'a', 0xB1}};
  std::string out;
  bool drawing = false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const char c = row[i];
    if (c == '\x1b') {
      while (i < row.size() && !std::isalpha(static_cast<unsigned char>(row[i]))) ++i;
    } else if (c == '\x0e' || c == '\x0f') {
      drawing = c == '\x0e';
    } else {
      std::uint8_t glyph = static_cast<std::uint8_t>(c);
      if (drawing)
        for (const auto& [letter, box] : boxes)
          if (letter == c) glyph = box;
      if (glyph < 0x80)
        out += c;
      else
        appendUtf8(out, cp437ToUnicode(glyph));
    }
  }
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

class AnsiProgramsE2e : public ProgramInTmux {
 protected:
  void SetUp() override {
    ProgramInTmux::SetUp();
    std::ofstream text(dir_ / "long.txt");
    for (int n = 1; n <= 200; ++n)
      text << "line " << n << ": the quick brown fox jumps over the lazy dog\n";
  }

  // The command on the far side of the program's line, and in a plain pane.
  void run(const std::vector<std::string>& command, const std::string& option = " --ansi",
           const std::string& term = "ansi") {
    term_ = term;
    fs::create_directory(dir_ / "dosdevices");
    std::vector<std::string> host = {(fs::path(TELVARO_BINARY_DIR) / "pty_host").string(),
                                     (dir_ / "dosdevices" / "com1").string(), "env", "TERM=" + term,
                                     "LC_ALL=C"};
    host.insert(host.end(), command.begin(), command.end());
    far_ = std::make_unique<ChildProcess>(ChildLaunch{host, dir_, {}, {}, dir_ / "host.log"});
    ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "dosdevices" / "com1"); }));
    startTerminal(programBinary().string() + option);
    // A clear screen with the cursor at home, as the plain pane starts; then the far side
    // starts the command.
    tmux_.sendKeys({"M-c"});
    ASSERT_TRUE(eventually([&] { return tmux_.row(1).empty(); })) << screen();
    tmux_.sendKeys({"Enter"});

    // Code page 437 bytes need the plain pane's UTF-8 locale to show at all (read back
    // below); DEC's line drawing, the C locale the far side has.
    std::string plain = "TERM=" + term + (term == "vt100" ? " LC_ALL=C" : "") + " exec";
    for (const std::string& word : command) plain += " '" + word + "'";
    ASSERT_TRUE(plain_.start(plain, dir_));
  }

  std::vector<std::string> rows(Tmux& tmux) {
    const bool drawing = &tmux == &plain_ && term_ == "vt100";
    std::vector<std::string> r = tmux.capture(drawing);
    r.resize(24);
    if (&tmux == &plain_)
      for (std::string& row : r) row = drawing ? withLineDrawing(row) : asCodePage437(row);
    return r;
  }
  // Both panes show the same rows 1 to 24 (and the plain one shows `text`).
  bool same(std::string_view text) {
    return eventually([&] {
      const std::vector<std::string> want = rows(plain_);
      bool shown = false;
      for (const std::string& row : want) shown = shown || row.find(text) != std::string::npos;
      return shown && rows(tmux_) == want;
    });
  }
  std::string both() {
    std::string s = "through the program:\n" + screen() + "plain pane:\n";
    for (const std::string& row : plain_.capture()) s += row + "\n";
    return s;
  }
  void keys(const std::vector<std::string>& names) {
    tmux_.sendKeys(names);
    plain_.sendKeys(names);
  }

  Tmux plain_{80, 24};
  std::string term_;
  std::unique_ptr<ChildProcess> far_;
};

TEST_F(AnsiProgramsE2e, LessPagesALongFile) {
  run({"less", "long.txt"});
  ASSERT_TRUE(same("line 23:")) << both();
  keys({"Space"});
  EXPECT_TRUE(same("line 46:")) << both();
  keys({"b"});
  EXPECT_TRUE(same("line 1:")) << both();
  keys({"q"});
}

TEST_F(AnsiProgramsE2e, DialogDrawsAMenu) {
  run({"dialog", "--menu", "Pick a board", "14", "40", "4", "1", "Files", "2", "Messages", "3",
       "Doors", "4", "Goodbye"});
  ASSERT_TRUE(same("Pick a board")) << both();
  keys({"Down", "Down"});
  EXPECT_TRUE(same("Doors")) << both();
}

// As a VT100, for TERM=vt100: curses draws the boxes in DEC's line-drawing set through SO
// and SI; the plain pane's capture gives those cells as their letters between SO and SI,
// read back as the boxes.
TEST_F(AnsiProgramsE2e, DialogAsAVt100DrawsItsBoxes) {
  run({"dialog", "--menu", "Pick a board", "14", "40", "4", "1", "Files", "2", "Messages", "3",
       "Doors", "4", "Goodbye"},
      " --ansi=vt100", "vt100");
  ASSERT_TRUE(same("Pick a board")) << both();
  EXPECT_NE(screen().find("\u250c"), std::string::npos) << both();  // a box's corner
  keys({"Down"});
  EXPECT_TRUE(same("Messages")) << both();
}

TEST_F(AnsiProgramsE2e, ViEditsAFile) {
  run({"vi", "-n", "long.txt"});  // no swap file: two of them edit it
  ASSERT_TRUE(same("line 1:")) << both();
  keys({"j", "j", "d", "d"});  // line 3 goes
  EXPECT_TRUE(same("line 24:")) << both();
  keys({"G"});
  EXPECT_TRUE(same("line 200:")) << both();
  keys({"Escape", ":", "q", "!", "Enter"});
}

// top's one screen: its figures change from one run to the next, and the full screen
// may scroll by a row at the end, so the layout is compared: the summary rows and the
// column heads, each as its words that hold no digit, and how far apart they stand.
TEST_F(AnsiProgramsE2e, TopDrawsItsScreenOnce) {
  run({"sh", "-c", "top -n 1; sleep 60"});  // the line stays up once top has ended
  auto layout = [](const std::vector<std::string>& rows) {
    // "Tasks:" is left out: the row above it may go with the last scroll.
    static const char* const heads[] = {"%Cpu(s):", "MiB Mem", "MiB Swap", "  PID USER"};
    std::vector<std::string> found;
    int first = -1;
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (const char* head : heads)
        if (rows[r].starts_with(head)) {
          if (first < 0) first = static_cast<int>(r);
          // "ni,100.0 id" and "ni, 80.0 id" alike, and "%Cpu(s):100.0 us" on a busy machine
          // as "%Cpu(s): 53.3 us".
          std::string text = rows[r];
          std::replace(text.begin(), text.end(), ',', ' ');
          std::replace(text.begin(), text.end(), ':', ' ');
          std::istringstream in(text);
          std::string line = std::to_string(static_cast<int>(r) - first) + ":", word;
          while (in >> word)
            if (word.find_first_of("0123456789") == std::string::npos) line += " " + word;
          found.push_back(line);
        }
    return found;
  };
  ASSERT_TRUE(plain_.waitFor("PID USER")) << both();
  EXPECT_TRUE(eventually([&] {
    const auto want = layout(rows(plain_));
    return want.size() == 4 && layout(rows(tmux_)) == want;
  })) << both();
}

// vttest's first cursor-movement screens through the VT100 flavour (their borders write
// column 80 of every row, the last one included, which only the VT100's wrap that waits
// leaves in place) against vttest in a plain pane. Each key waits until both panes show
// the screen it answers: vttest drops what was typed ahead.
TEST_F(AnsiProgramsE2e, VttestCursorMovementScreens) {
  run({"vttest"}, " --ansi=vt100");
  ASSERT_TRUE(same("Enter choice number")) << both();
  keys({"1", "Enter"});
  ASSERT_TRUE(same("unbroken bor-")) << both();
  keys({"Enter"});
  // Its repeat for 132 columns, which neither side has: only waited for.
  auto repeatShown = [&](Tmux& pane) {
    return eventually([&] {
      const std::string text = [&] {
        std::string all;
        for (const std::string& row : rows(pane)) all += row + "\n";
        return all;
      }();
      return text.find("Push <RETURN>") != std::string::npos &&
             text.find("unbroken bor-") == std::string::npos;
    });
  };
  ASSERT_TRUE(repeatShown(tmux_) && repeatShown(plain_)) << both();
  keys({"Enter"});
  // The autowrap screen: vttest's own test, letters in order down both margins, a pair
  // to a row. The plain pane does not pass it (tmux puts every fourth pair's small letter
  // on the row below), so the program's screen is held to vttest's words.
  ASSERT_TRUE(plain_.waitFor("Test of autowrap")) << both();
  EXPECT_TRUE(eventually([&] {
    const std::vector<std::string> r = rows(tmux_);
    for (int row = 3; row <= 20; ++row) {
      const char big = static_cast<char>('I' + row - 3);
      if (r[row - 1] != big + std::string(78, ' ') + static_cast<char>(big + 32)) return false;
    }
    return true;
  })) << both();
}

}  // namespace
}  // namespace telvaro::test

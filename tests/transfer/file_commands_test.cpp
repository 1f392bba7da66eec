// View, delete and screen dump in the running program, and the failures of a user's file:
// each ends only its command, never the call, the line or the program.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/console.h"
#include "settings/settings.h"
#include "support/file_size_limit.h"
#include "support/read_only_directory.h"
#include "support/scenario.h"
#include "transfer/transfer.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;

std::string numberedLines(int count, std::string_view prefix = "line ") {
  std::string text;
  for (int n = 1; n <= count; ++n) text += std::string(prefix) + std::to_string(n) + "\r\n";
  return text;
}

// A cleared terminal with `contents` in F.TXT, viewed from tick 5 on.
void view(Scenario& s, std::string_view contents) {
  s.dir.write("F.TXT", contents);
  s.startTerminal();
  s.press(3, key::altC);
  s.press(5, key::altV);
  s.type(6, "f.txt\r");
}

bool shows(const Scenario& s, std::string_view text) {
  return s.screenText().find(text) != std::string::npos;
}

TEST(View, PagesOfTwentyLines) {
  Scenario s;
  view(s, numberedLines(45));
  std::string first, second, status;
  s.at(29, [&] {
    first = s.screenText();
    status = s.row(25);
  });
  s.type(30, "x ");  // any other key beeps
  s.at(49, [&] { second = s.screenText(); });
  s.type(50, " ");
  s.run();
  EXPECT_EQ(status, "\x10 Viewing A:F.TXT  Hit <space> to continue  (Alt-V to terminate)");
  EXPECT_NE(first.find("\nline 20\n"), std::string::npos) << first;
  EXPECT_EQ(first.find("line 21"), std::string::npos);
  EXPECT_NE(second.find("\nline 40\n"), std::string::npos) << second;
  EXPECT_EQ(second.find("line 41"), std::string::npos);
  const int end = s.rowStarting("===END OF FILE A:F.TXT ===");
  ASSERT_GT(end, 2);
  EXPECT_EQ(s.row(end - 1), "");
  EXPECT_EQ(s.row(end - 2), "line 45");
  EXPECT_EQ(s.row(25), " " + std::string(helpText));
  EXPECT_FALSE(s.program.printChannel.file.isOpen());
}

TEST(View, LongLinesCountTheRowsTheyTake) {
  Scenario s;
  view(s, std::string(200, '#') + "\r\n" + numberedLines(30, "short "));
  std::string first;
  s.at(29, [&] { first = s.screenText(); });
  s.press(30, key::altV);
  s.run();
  EXPECT_NE(first.find("\nshort 17\n"), std::string::npos) << first;
  EXPECT_EQ(first.find("short 18"), std::string::npos);
  EXPECT_GT(s.rowStarting("===VIEWING OF FILE A:F.TXT TERMINATED==="), 0);
}

// Carriage return, CR LF and a lone line feed each end a line; a file without line ends
// comes a page at a time.
TEST(View, LineEndsAndFilesWithoutThem) {
  {
    Scenario s;
    view(s, "cr\rcrlf\r\nlf\nlast");
    s.run();
    const int first = s.rowStarting("cr");
    ASSERT_GT(first, 0);
    EXPECT_EQ(s.row(first + 1), "crlf");
    EXPECT_EQ(s.row(first + 2), "lf");
    EXPECT_EQ(s.row(first + 3), "last");
    EXPECT_EQ(s.row(first + 5), "===END OF FILE A:F.TXT ===");
  }
  {
    Scenario s;
    view(s, std::string(100000, 'x'));
    std::size_t shownAtFirstWait = 0;
    s.at(29, [&] {
      const std::string screen = s.screenText();
      shownAtFirstWait = static_cast<std::size_t>(std::count(screen.begin(), screen.end(), 'x'));
    });
    s.press(30, key::altV);
    s.run();
    EXPECT_EQ(shownAtFirstWait, 20u * 80);
    EXPECT_GT(s.rowStarting("===VIEWING OF FILE A:F.TXT TERMINATED==="), 0);
  }
}

// Bells ring without holding the program: a page of them takes no time.
TEST(View, BellsDoNotStall) {
  Scenario s;
  std::string bells;
  for (int i = 0; i < 30; ++i) bells += std::string(50, '\a') + "\r\n";
  view(s, bells);
  s.type(30, " ");
  std::string atEnd;
  s.at(40, [&] { atEnd = s.screenText(); });
  s.run();
  EXPECT_NE(atEnd.find("===END OF FILE A:F.TXT ==="), std::string::npos) << atEnd;
  EXPECT_GE(s.beeps(), 1500);
}

// A file cut shorter while it is viewed reads past its end: the end of the file.
TEST(View, FileCutShorterWhileViewedEndsIt) {
  Scenario s;
  // 120 lines of 50 bytes; the view reads 4096 of them at first.
  std::string contents;
  for (int n = 0; n < 120; ++n) contents += std::string(48, '-') + "\r\n";
  view(s, contents);
  s.at(20, [&] { fs::resize_file(s.dir / "F.TXT", 3000); });
  for (int page = 2; page <= 5; ++page) s.type(20 + 10 * page, " ");
  s.run();
  EXPECT_GT(s.rowStarting("===END OF FILE A:F.TXT ==="), 0) << s.screenText();
  EXPECT_EQ(s.line.opens(), 1);
}

TEST(Delete, AnswersAndFirstLines) {
  struct Case {
    const char* answer;
    int lines;
    bool deleted;
    std::string answerRow, resultRow;
  } cases[] = {
      {"y", 7, true, "***ARE YOU SURE (y/n)?y", " (deleted)"},
      {"Y", 3, true, "***ARE YOU SURE (y/n)?Y", " (deleted)"},
      {"n", 7, false, "***ARE YOU SURE (y/n)?n", " (not deleted)"},
      {"\r", 2, false, "***ARE YOU SURE (y/n)?", " (not deleted)"},
  };
  for (const Case& c : cases) {
    Scenario s;
    s.dir.write("f.txt", numberedLines(c.lines));
    s.startTerminal();
    s.press(3, key::altC);
    s.press(5, key::altY);
    s.type(6, "F.TXT\r");
    s.type(20, c.answer);
    s.run();
    const int heading = s.rowStarting("***The first 5 lines are:");
    ASSERT_GT(heading, 0) << c.answer;
    const int shown = std::min(c.lines, 5);
    for (int n = 1; n <= shown; ++n) EXPECT_EQ(s.row(heading + n), "line " + std::to_string(n));
    EXPECT_EQ(s.row(heading + shown + 1), c.answerRow) << c.answer;
    EXPECT_EQ(s.row(heading + shown + 2), c.resultRow) << c.answer;
    EXPECT_EQ(s.row(heading + shown + 3), proceedText) << c.answer;
    EXPECT_EQ(fs::exists(s.dir / "f.txt"), !c.deleted) << c.answer;
    EXPECT_FALSE(s.program.printChannel.file.isOpen()) << c.answer;
  }
}

// A delete that fails keeps the file (or what is left of it) and ends only the command:
// the line is not reopened and the terminal goes on.
TEST(Delete, FailingDeleteEndsOnlyTheCommand) {
  Scenario s;
  s.dir.write("F.TXT", "short\r\n");
  s.startTerminal();
  s.press(3, key::altC);
  s.press(5, key::altY);
  s.type(6, "f.txt\r");
  s.at(20, [&] { fs::remove(s.dir / "F.TXT"); });
  s.type(21, "y");
  s.remote(40, "still on line");
  s.run();
  const int failed = s.rowStarting("*** File not found. (not deleted)");
  ASSERT_GT(failed, 0) << s.screenText();
  EXPECT_EQ(s.row(failed - 1), "***ARE YOU SURE (y/n)?y");
  EXPECT_EQ(s.row(failed + 1), proceedText);
  EXPECT_EQ(s.row(failed + 2), "still on line");
  EXPECT_EQ(s.line.opens(), 1);
  EXPECT_EQ(s.sentAfterSetup(), "") << "no modem set-up again";
}

// Deleting the file a capture is writing to deletes what was captured so far; the
// capture goes on into the file made anew, so nothing received afterwards is lost.
TEST(Delete, TheCaptureFileItselfStartsAgainEmpty) {
  Scenario s;
  s.startTerminal();
  s.press(3, key::altR);
  s.type(3.1, "cap.txt\r");
  s.remote(10, "before the delete\r\n");
  s.press(20, key::altY);
  s.type(21, "cap.txt\r");
  s.type(40, "y");
  s.remote(50, "after the delete\r\n");
  s.press(60, key::altR);
  s.run();
  EXPECT_GT(s.rowStarting(" (deleted)"), 0) << s.screenText();
  EXPECT_EQ(s.dir.read("CAP.TXT"), "after the delete\r\n");
}

// --- screen dump ------------------------------------------------------------------------

// 26 lines of 79 characters and the dated line, each with CR LF.
constexpr std::size_t dumpBlockSize = 26 * 81 + 51;

std::vector<std::string> fileLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TEST(ScreenDump, TwoDumpsAppendTwoBlocks) {
  Scenario s;
  s.startTerminal();
  s.remote(3, "first \xc9\xcd\xbb row\r\nsecond row\r\n");
  std::vector<std::string> rowsBefore;
  std::string status;
  s.at(4.9, [&] {
    for (int r = 1; r <= 24; ++r) rowsBefore.push_back(s.program.screen.rowText(r).substr(0, 79));
  });
  s.at(8, [&] { status = s.row(25); });
  s.press(5, key::altS);
  s.press(20, key::altS);
  s.run();
  const std::vector<std::string> lines = fileLines(s.dir.read("SCRNDUMP.QDX"));
  ASSERT_EQ(lines.size(), 54u);
  for (int r = 0; r < 24; ++r) EXPECT_EQ(lines[r], rowsBefore[r]) << "row " << r + 1;
  EXPECT_EQ(lines[24], std::string(79, '-'));
  // The time is the one the status line showed.
  ASSERT_EQ(status.substr(0, 30),
            "\x10"
            "appending toA:SCRNDUMP.QDX at");
  const std::string time = status.substr(30, 8);
  std::tm day{};
  localtime_r(&s.clock.startTime, &day);
  EXPECT_EQ(lines[25], "===TELVARO SCREENDUMP - " + dateText(day) + " at " + time + "===");
  EXPECT_EQ(lines[26], std::string(79, '='));
  EXPECT_EQ(lines[27].substr(0, 24), "===Proceed ...          ");
  for (int i : {0, 23, 24, 26, 27, 53}) EXPECT_EQ(lines[i].size(), 79u) << i;
  // 440 Hz, then 660 Hz and the beep; the cursor where it was.
  ASSERT_GE(s.tone.tones.size(), 3u);
  EXPECT_EQ(s.tone.tones[0].hertz, 440);
  EXPECT_EQ(s.tone.tones[1].hertz, 660);
  EXPECT_EQ(s.tone.tones[2].hertz, 800);
  EXPECT_EQ(s.program.screen.row(), 4);
  EXPECT_EQ(s.program.screen.column(), 1);
  EXPECT_EQ(s.row(25), " " + std::string(helpText));
  EXPECT_EQ(s.sentAfterSetup(), "") << "no XOFF without a capture file";
}

TEST(ScreenDump, FileThatCannotBeOpened) {
  for (std::string name : {"B:DUMP.QDX", "A:*.QDX"}) {
    Scenario s;
    s.writeDefaults({{setting::screenDumpFile, name}});
    s.dir.write("plain", "");
    s.bind("b:", s.dir / "plain");
    s.startTerminal();
    s.press(3, key::altC);
    s.type(4, "ab");
    s.press(5, key::altS);
    s.run();
    EXPECT_EQ(s.row(1).substr(39), "***CAN'T OPEN " + name + "***") << name;
    EXPECT_EQ(s.program.screen.cell(1, 40).attr, 0x0F);
    EXPECT_EQ(s.program.screen.row(), 1);
    EXPECT_EQ(s.program.screen.column(), 1) << "typed text is not echoed; the cursor is back";
    EXPECT_EQ(s.tone.tones.back().hertz, 800);
  }
}

// A full disk never leaves part of a block; with a receive active, the receive ends too.
TEST(ScreenDump, FullDiskLeavesWholeBlocksOnly) {
  for (bool capturing : {false, true}) {
    Scenario s;
    s.startTerminal();
    if (capturing) {
      s.press(3, key::altR);
      s.type(3.1, "cap.txt\r");
    }
    s.press(10, key::altS);
    std::unique_ptr<FileSizeLimit> limit;
    s.at(20, [&] { limit = std::make_unique<FileSizeLimit>(3000); });
    s.press(21, key::altS);
    s.at(40, [&] { limit.reset(); });
    s.remote(41, "later");
    s.run();
    const std::string dump = s.dir.read("SCRNDUMP.QDX");
    EXPECT_EQ(dump.size(), dumpBlockSize) << capturing;
    EXPECT_TRUE(shows(s, "===DISK IS FULL===")) << capturing;
    EXPECT_EQ(s.program.transfer.receiveActive, false) << capturing;
    EXPECT_EQ(s.rowStarting("===RECEIPT OF FILE A:CAP.TXT TERMINATED===") > 0, capturing);
    EXPECT_TRUE(shows(s, "later"));
  }
}

TEST(ScreenDump, DuringACaptureTheFileStaysCompleteAndInOrder) {
  Scenario s;
  s.startTerminal();
  s.press(3, key::altR);
  s.type(3.1, "cap.txt\r");
  s.remote(20, "before the dump\r\n");
  s.press(30, key::altS);
  s.remote(31, "during the dump\r\n");
  s.remote(50, "after the dump\r\n");
  s.press(60, key::altR);
  s.run();
  EXPECT_EQ(s.dir.read("CAP.TXT"), "before the dump\r\nduring the dump\r\nafter the dump\r\n");
  EXPECT_EQ(s.dir.read("SCRNDUMP.QDX").size(), dumpBlockSize);
}

// A write-protected disk under a capture (the capture file cannot be opened again after
// a dump): the receive ends with the reason; the line and the call stay.
TEST(UserFileFailures, NeverReopenTheLine) {
  Scenario s;
  ReadOnlyDirectory readOnly(s.dir.path());
  if (!readOnly.active()) GTEST_SKIP() << "a read-only bind mount needs CAP_SYS_ADMIN";
  readOnly.release();
  s.startTerminal();
  s.press(3, key::altR);
  s.type(3.1, "cap.txt\r");
  s.remote(20, "held\r\n");
  std::unique_ptr<ReadOnlyDirectory> protect;
  s.at(25, [&] { protect = std::make_unique<ReadOnlyDirectory>(s.dir.path()); });
  s.press(30, key::altS);
  s.remote(50, "goes on");
  s.run();
  protect.reset();
  EXPECT_GT(s.rowStarting("*** Disk is write protected."), 0) << s.screenText();
  EXPECT_GT(s.rowStarting("===RECEIPT OF FILE A:CAP.TXT TERMINATED==="), 0);
  EXPECT_FALSE(shows(s, "Can't read/write file"));
  EXPECT_TRUE(shows(s, "goes on"));
  EXPECT_EQ(s.line.opens(), 1);
  EXPECT_EQ(s.dir.read("CAP.TXT"), "held\r\n");
}

}  // namespace
}  // namespace telvaro::test

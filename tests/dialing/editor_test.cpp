// The directory editor in the running program: the questions and their echo into the
// page row, the bytes written, the strip-string check, the shared values, clearing, and
// a disk that fails under it.
#include <gtest/gtest.h>

#include <memory>

#include "console/console.h"
#include "dialing/directory_fixture.h"
#include "support/file_size_limit.h"
#include "support/open_file_limit.h"

namespace telvaro::test {
namespace {

// Scripted answers go through the editor's questions in the running program, and the tests then
// compare the record in telvaro.dir with the page row and the prompts. An entry takes eight
// answers when its communications parameters are accepted: name, number, parameters, echo,
// messages, strip, pacing and confirmation. A key string with one carriage return too many or too
// few therefore answers the wrong question. Later tests cover the shared values and clearing, then
// limit file size or open files so that the editor fails partway and the terminal has to carry on.
const std::string int0("\0\0", 2);
const std::string unused(24, '\0');

// Low byte first, as the record stores its lengths and counts: 8 becomes the bytes 8 and 0. The
// braced list keeps both characters even when they are NUL.
std::string int16(int value) {
  return {static_cast<char>(value & 0xff), static_cast<char>(value >> 8)};
}

// Entry 1 revised with these answers (after "R" and "1").
std::string revised(std::string_view answers,
                    const std::string& file = initialDirectory("ATDT", "", "")) {
  Scenario s;
  s.dir.write("telvaro.dir", file);
  s.startTerminal();
  atDirectory(s, 5, "R\r1\r" + std::string(answers));
  s.run();
  // Entry 1 is record 5, after the header and the three shared values. It is read back from disk
  // after the run, not taken from the screen.
  return recordOf(s.dir.read("telvaro.dir"), 5);
}

// The long number, the right-justified baud rate and two strip pairs are values that a careless
// decode and encode would alter. Comparing the whole file also shows that the neighbouring records
// were left alone.
TEST(DirectoryEditor, EnterToEveryQuestionRewritesIdenticalBytes) {
  std::string file = directoryWith({{3,
                                     {"Host", "1-800-555-1234-5678", " 300", "E", "7", "1", "Y",
                                      "N", 2, "013/010/000/000/", "ab"}}});
  // The 24 unused bytes at the end of entry 3's record, at offset 6 * 128, are given a
  // recognisable filling. They come through only if the editor changes the stored record in place;
  // building it anew from a blank one would lose them.
  file.replace(6 * 128 + DirectoryEntry::unusedOffset, 24, std::string(24, 'Z'));
  Scenario s;
  s.dir.write("telvaro.dir", file);
  s.startTerminal();
  atDirectory(s, 5, "R\r3\r\r\r\r\r\r\r\r\r");
  s.run();
  EXPECT_EQ(s.dir.read("telvaro.dir"), file);
  // Pacing "ab" leaves a space in column 79 that row would drop, so the full row text is cut to
  // the 79 columns pageRow fills.
  EXPECT_EQ(s.program.screen.rowText(7).substr(0, 79), pageRow(3, decodeEntry(recordOf(file, 7))));
  EXPECT_EQ(s.row(21).substr(0, 13), "Dial entry #:");
}

TEST(DirectoryEditor, EveryAnswerEchoedAndTheRecordWritten) {
  Scenario s;
  s.startTerminal();
  // In order: name, number, n to the parameters, then baud rate, parity, data bits and stop bits,
  // echo y, messages x, strip y, change y, the new string, Enter to accept it, and the pacing.
  // Lower-case e and y are stored as E and Y. The confirmation is held back until tick 31.
  atDirectory(s, 5, "R\r1\rBBS\r555-1234\rn\r300\re\r7\r1\ry\rx\ry\ry\r010/000/\r\r>\r");
  std::string page;
  // Taken before the confirmation, so the row must already show the answers as they were given.
  s.at(30, [&] { page = s.row(5); });
  s.type(31, "y\r");
  s.run();
  EXPECT_EQ(page, " 1-BBS" + std::string(29, ' ') + "555-1234    300-E-7-1    Y    N    1   p=>");
  EXPECT_EQ(recordOf(s.dir.read("telvaro.dir"), 5),
            "BBS" + std::string(21, ' ') + std::string(28, ' ') + "555-1234" + int16(8) + " 300" +
                "E71YN" + int16(1) + "010/000/" + std::string(18, '/') + ">  " + int16(1) + unused);
  EXPECT_EQ(s.row(5), page) << "the page shows what was written";
}

// Each case stops after some of the answers and looks at the question left waiting. Enter at the
// parameters question means yes and goes straight to echo, while n brings in the four questions
// from baud rate to stop bits. An n at the final confirmation starts again at the name.
TEST(DirectoryEditor, QuestionsInTheirPlaces) {
  struct Case {
    std::string keys;  // after "R" and "1"
    int row;
    const char* text;
  } cases[] = {
      {"", 21, "Revise/add entry #:1"},
      {"", 22, "Name:"},
      {"a\r", 22, "Phone number:"},
      {"\r\r", 22, "Communications parameters ok (y/n)?"},
      {"\r\rn\r", 22, "Baud rate:"},
      {"\r\rn\r\r", 22, "Parity:"},
      {"\r\rn\r\r\r", 22, "# data bits:"},
      {"\r\rn\r\r\r\r", 22, "# stop bits:"},
      {"\r\r\r", 22, "Echo on (y/n)?"},
      {"\r\r\r\r", 22, "Messages on (y/n)?"},
      {"\r\r\r\r\r", 22, "Strip/convert characters (y/n)?"},
      {"\r\r\r\r\ry\r", 22, "old strip/cnvt string: //////////////////////////"},
      {"\r\r\r\r\ry\r", 23, "change this (y/n)?"},
      {"\r\r\r\r\ry\ry\r", 23, "new strip/cnvt string:"},
      {"\r\r\r\r\ry\ry\r", 24, "(please refer to instructions in the documentation)"},
      {"\r\r\r\r\ry\ry\r1/\r", 21, "Revise/add entry #:1                   new string ok (y/n)?"},
      {"\r\r\r\r\r\r", 22, "Pacing? p="},
      {"\r\r\r\r\r\r\r", 22, "Is entry #1 ok (y/n)?"},
      {"\r\r\r\r\r\r\rn\r", 22, "Name:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Scenario s;
    s.startTerminal();
    atDirectory(s, 5, "R\r1\r" + c.keys);
    s.run();
    EXPECT_EQ(s.row(c.row), c.text);
    EXPECT_EQ(s.row(20), "");
  }
}

// The expected counts follow the first "//" in the slash-padded string, counting from 1:
// "010/000/" puts it at 8 for one pair, two pairs at 16, three at 24, and slashes alone at 1 for
// none. "10/0/" puts it at 5, which is no whole number of pairs, so it is refused with a beep. The
// n after that answers "change this", since an n to the strip question itself would have cleared
// the count to 0.
TEST(DirectoryEditor, StripStringAnswers) {
  // Starting from two pairs tells the outcomes apart: 2 means the old string was kept, 0 that it
  // was cleared. The cases hold references to this string, so it has to outlive them.
  const std::string pairs2 =
      directoryWith({{1, {"x", "1", "1200", "N", "8", "1", "N", "N", 2, "013/010/000/000/"}}});
  struct Case {
    const char* what;
    std::string keys;  // the strip dialogue
    const std::string& file;
    int count;
    std::string string;
    int extraBeeps;
  } cases[] = {
      {"one pair", "y\ry\r010/000/\r\r", pairs2, 1, "010/000/" + std::string(18, '/'), 0},
      {"two pairs", "y\ry\r013/010/000/000/\r\r", pairs2, 2, "013/010/000/000///////////", 0},
      {"three pairs", "y\ry\r001/002/003/004/005/006/\r\r", pairs2, 3, "001/002/003/004/005/006///",
       0},
      {"first // at 5: refused, then kept", "y\ry\r10/0/\r\rn\r", pairs2, 2,
       "013/010/000/000///////////", 1},
      {"slashes only", "y\ry\r/\r\r", pairs2, 0, std::string(26, '/'), 0},
      {"empty new string", "y\ry\r\r\r", pairs2, 0, std::string(26, '/'), 0},
      {"not ok, asked again", "y\ry\r111/222/\rn\r010/000/\r\r", pairs2, 1,
       "010/000/" + std::string(18, '/'), 0},
      {"old one kept", "y\rn\r", pairs2, 2, "013/010/000/000///////////", 0},
      {"none", "n\r", pairs2, 0, std::string(26, '/'), 0},
      {"zero", "0\r", pairs2, 0, std::string(26, '/'), 0},
      {"Enter keeps", "\r", pairs2, 2, "013/010/000/000///////////", 0},
      {"other answers asked again", "x\r?\rn\r", pairs2, 0, std::string(26, '/'), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    s.dir.write("telvaro.dir", c.file);
    s.startTerminal();
    // Five Enters pass name, number, parameters, echo and messages; the two after the strip
    // dialogue answer pacing and the confirmation.
    atDirectory(s, 5, "R\r1\r\r\r\r\r\r" + c.keys + "\r\r");
    s.run();
    const DirectoryEntry e = decodeEntry(recordOf(s.dir.read("telvaro.dir"), 5));
    EXPECT_EQ(e.stripCount, c.count);
    EXPECT_EQ(e.stripString, c.string);
    // Opening the directory beeps once. Each refused string or unknown answer adds one more, so
    // "x" and "?" give 3 in all.
    EXPECT_EQ(s.beeps(), 1 + c.extraBeeps);
  }
}

// Answering n, N or 0 turns pacing off, which is stored as the letter N with length 0, so the
// length tells it from a real pacing text. Other text keeps its case and is padded to three
// characters: "aB" becomes "aB " with length 2. Enter keeps the blank field as it was.
TEST(DirectoryEditor, SwitchAndPacingAnswers) {
  struct Case {
    const char *echo, *pacing;
    const char* storedEcho;
    std::string storedPacing;
    int pacingLength;
  } cases[] = {
      {"y", "n", "Y", "N  ", 0}, {"x", ">", "N", ">  ", 1},  {"Y", "0", "Y", "N  ", 0},
      {"", "N", "N", "N  ", 0},  {"n", "aB", "N", "aB ", 2}, {"", "", "N", "   ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.echo) + "/" + c.pacing);
    const std::string record =
        revised("\r\r\r" + std::string(c.echo) + "\r\r\r" + std::string(c.pacing) + "\r\r");
    EXPECT_EQ(record.substr(DirectoryEntry::echoOffset, 1), c.storedEcho);
    EXPECT_EQ(record.substr(DirectoryEntry::pacingOffset, 3), c.storedPacing);
    EXPECT_EQ(record.substr(DirectoryEntry::pacingLengthOffset, 2), int16(c.pacingLength));
  }
}

TEST(DirectoryEditor, TypedBaudRateIsStoredRightJustified) {
  Scenario s;
  s.startTerminal();
  atDirectory(s, 5, "R\r1\r\r\rn\r300\r\r\r\r\r\r\r\r\r");
  s.run();
  EXPECT_EQ(recordOf(s.dir.read("telvaro.dir"), 5).substr(DirectoryEntry::baudOffset, 4), " 300");
  EXPECT_EQ(s.row(5).substr(46, 4), " 300");
}

// The second round is Enter throughout, and the name typed in the first still reaches the file.
// What Enter keeps is therefore the answer last given, not the value on disk.
TEST(DirectoryEditor, NoToTheConfirmationAsksAgainKeepingTheNewAnswers) {
  Scenario s;
  s.startTerminal();
  atDirectory(s, 5, "R\r1\rFirst try\r\r\r\r\r\r\rn\r\r\r\r\r\r\r\r\r");
  s.run();
  const DirectoryEntry e = decodeEntry(recordOf(s.dir.read("telvaro.dir"), 5));
  EXPECT_EQ(e.name, padded("First try", 24));
  EXPECT_EQ(s.row(5).substr(0, 12), " 1-First try");
}

// Page 1 holds entries 1 to 15, so 20 is refused there but accepted after F, on the page with 16
// to 30. B from the first page wraps round to the fourth, 46 to 60. Zero, a letter and a fraction
// are refused as well.
TEST(DirectoryEditor, OnlyEntriesOfThePageShownAreRevised) {
  struct Case {
    std::string keys;
    bool accepted;
  } cases[] = {
      {"R\r20\r", false}, {"F\rR\r20\r", true}, {"R\r15\r", true},    {"R\r0\r", false},
      {"R\rq\r", false},  {"R\r.5\r", false},   {"B\rR\r46\r", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Scenario s;
    s.startTerminal();
    atDirectory(s, 5, c.keys);
    s.run();
    EXPECT_EQ(s.row(22) == "Name:", c.accepted);
    if (!c.accepted) {
      // One beep for opening the directory and one for the refused answer.
      EXPECT_EQ(s.beeps(), 2);
      EXPECT_EQ(s.row(21).substr(0, 27), "Revise/add entry #:       |") << "the answer blanked";
    }
  }
}

// M, + and - change records 2, 3 and 4. An Enter stores an empty value with length 0 instead of
// keeping the old one, unlike the questions for an entry. Thirty nines are stored whole, though
// the row has room for just 24 of them.
TEST(DirectoryEditor, SharedValues) {
  struct Case {
    std::string keys;
    int record;
    std::string value;
    int row;
    std::string shown;
  } cases[] = {
      {"R\rM\rATDP\r", 2, "ATDP", 1, "===DIALING DIRECTORY  1 ===   Modem dialing command = ATDP"},
      {"R\r+\r1-\r", 3, "1-", 2, std::string(27, ' ') + "Long distance service +# = 1-"},
      {"R\r-\r" + std::string(30, '9') + "\r", 4, std::string(30, '9'), 3,
       std::string(49, ' ') + "-# = " + std::string(24, '9')},
      {"R\rM\r\r", 2, "", 1, "===DIALING DIRECTORY  1 ===   Modem dialing command ="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Scenario s;
    std::string file = initialDirectory("ATDT", "", "");
    // Shared records leave their first 24 bytes unused by the value; the filling shows that a
    // rewrite carries them over.
    file.replace((c.record - 1) * 128, 24, padded("kept as it is", 24));
    s.dir.write("telvaro.dir", file);
    s.startTerminal();
    atDirectory(s, 5, c.keys);
    s.run();
    const std::string record = recordOf(s.dir.read("telvaro.dir"), c.record);
    EXPECT_EQ(sharedValueOf(record), c.value);
    EXPECT_EQ(record.substr(0, 24), padded("kept as it is", 24));
    EXPECT_EQ(record.substr(60, 2), int16(static_cast<int>(c.value.size())));
    EXPECT_EQ(s.row(c.row), c.shown);
  }
}

// A range past the end is cut to 60, while one that starts at 0 or runs backwards clears nothing;
// 0 and -1 stand for that empty range. Even then the header and shared records are rewritten,
// keeping the two long distance values.
TEST(DirectoryEditor, ClearingRangesRewritesTheHeaderRecords) {
  struct Case {
    std::string range;
    int firstCleared, lastCleared;
  } cases[] = {{"0\r10\r", 0, -1}, {"5\r99\r", 5, 60}, {"7\r3\r", 0, -1}, {"60\r60\r", 60, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    Scenario s;
    std::string file = directoryWith({}, "", "9", "8");
    for (int n = 1; n <= 60; ++n)
      file.replace((n + 3) * 128, 128, entryRecord({"Someone", std::to_string(n)}));
    // The marker takes bytes 0 to 9. Damage from byte 10 on leaves the file recognised when it is
    // opened, and its absence afterwards shows that the header was written again.
    file.replace(10, 5, "junk!");  // the header, past its marker
    s.dir.write("telvaro.dir", file);
    s.startTerminal();
    // The empty dial command comes back as ATDT with the header records.
    atDirectory(s, 5, "R\rC\r" + c.range + "y\r");
    s.run();
    const std::string after = s.dir.read("telvaro.dir");
    EXPECT_EQ(recordOf(after, 1), headerRecord());
    EXPECT_EQ(recordOf(after, 2), sharedValueRecord("ATDT"));
    EXPECT_EQ(recordOf(after, 3), sharedValueRecord("9"));
    EXPECT_EQ(recordOf(after, 4), sharedValueRecord("8"));
    for (int n = 1; n <= 60; ++n) {
      const bool cleared = n >= c.firstCleared && n <= c.lastCleared;
      // Each entry held a name and number beforehand, so a blank record can only come from the
      // clearing; the comparison also catches entries cleared outside the range.
      EXPECT_EQ(recordOf(after, n + 4) == blankEntryRecord(), cleared) << n;
    }
    EXPECT_EQ(s.row(1), "===DIALING DIRECTORY  1 ===   Modem dialing command = ATDT");
  }
}

TEST(DirectoryEditor, ClearingAnsweredNoWritesNothing) {
  Scenario s;
  const std::string file = directoryWith({{1, {"Keep", "1"}}}, "ATDP");
  s.dir.write("telvaro.dir", file);
  s.startTerminal();
  atDirectory(s, 5, "R\rC\r1\r60\r");
  // Looks at both prompts at tick 20, while the confirmation is still waiting for the n typed at
  // 21.
  s.at(20, [&] {
    EXPECT_EQ(s.row(21), "Clear directory from entry #:1 ... through entry #:60");
    EXPECT_EQ(s.row(22), "-- Are you sure (y/n)?");
  });
  s.type(21, "n\r");
  s.run();
  EXPECT_EQ(s.dir.read("telvaro.dir"), file);
}

// A failed write reports and leaves the directory with its file closed; the line and a
// call on it stay as they are.
TEST(DirectoryEditor, FullDiskEndsTheEditorNotTheCall) {
  Scenario s;
  const std::string file = initialDirectory("ATDT", "", "");
  s.dir.write("telvaro.dir", file);
  std::unique_ptr<FileSizeLimit> limit;
  s.startTerminal();
  s.press(5, key::altD);
  // Set once the directory is already open. Entry 60 is record 64, at offset 63 * 128 = 8064,
  // beyond the 4096-byte limit; an entry near the start would lie below it and need not fail. B
  // comes first because entry 60 has to be on the page shown.
  s.at(10, [&] { limit = std::make_unique<FileSizeLimit>(4096); });
  s.type(11, "B\rR\r60\r\r\r\r\r\r\r\r\r");
  s.type(30, "on line");
  s.run();
  limit.reset();
  EXPECT_EQ(s.dir.read("telvaro.dir"), file);
  EXPECT_NE(s.screenText().find("===DISK IS FULL===\n===Proceed ..."), std::string::npos)
      << s.screenText();
  EXPECT_EQ(s.line.opens(), 1);
  // The text typed at tick 30 goes down the line, so the editor is gone and the keys belong to the
  // terminal again.
  EXPECT_EQ(s.sentAfterSetup(), "on line");
  EXPECT_EQ(s.row(25), " " + std::string(helpText));
}

// Clearing on a full disk: the page goes with the directory, and the terminal's screen
// holds the report and "===Proceed ..." as after any other failed command.
TEST(DirectoryEditor, FullDiskWhileClearingLeavesNoPage) {
  Scenario s;
  const std::string file = directoryWith({{3, {"Kept", "555-0003"}}});
  s.dir.write("telvaro.dir", file);
  std::unique_ptr<FileSizeLimit> limit;
  s.startTerminal();
  s.at(4, [&] { limit = std::make_unique<FileSizeLimit>(4096); });
  atDirectory(s, 5, "R\rC\r1\r60\ry\r");
  s.type(30, "on line");
  s.run();
  limit.reset();
  // Many of the records to clear lie below the limit, yet none has changed: a clearing that cannot
  // be finished leaves the old file whole.
  EXPECT_EQ(s.dir.read("telvaro.dir"), file);
  const std::string expected[] = {"", "===DISK IS FULL===", "===Proceed ..."};
  for (int r = 1; r <= 3; ++r) EXPECT_EQ(s.row(r), expected[r - 1]) << s.screenText();
  for (int r = 4; r <= 24; ++r) EXPECT_EQ(s.row(r), "") << r;
  EXPECT_EQ(s.row(25), " " + std::string(helpText));
  EXPECT_EQ(s.sentAfterSetup(), "on line");
}

TEST(DirectoryEditor, NoFileHandleIsReportedAndTheTerminalGoesOn) {
  Scenario s;
  std::unique_ptr<OpenFileLimit> limit;
  s.startTerminal();
  // No further file can be opened from here on, so Alt-D fails at opening the directory and not at
  // a later write.
  s.at(4, [&] { limit = std::make_unique<OpenFileLimit>(); });
  s.press(5, key::altD);
  s.at(15, [&] {
    EXPECT_NE(s.screenText().find("*** Can't read/write file in the default drive.\n"
                                  "Correct and hit any key to resume.."),
              std::string::npos)
        << s.screenText();
    // The message is on the screen by now; handles are available again before the key at tick 16
    // answers it.
    limit.reset();
  });
  s.type(16, "k");
  s.type(20, "on line");
  s.run();
  EXPECT_EQ(s.line.opens(), 1) << "the line is not reopened";
  EXPECT_EQ(s.sentAfterSetup(), "on line") << "the key was the trap's";
  EXPECT_NE(s.screenText().find("===Proceed ..."), std::string::npos);
  EXPECT_EQ(s.row(25), " " + std::string(helpText));
}

}  // namespace
}  // namespace telvaro::test

// telvaro.dir on a real temporary directory: the bytes of a new file, damaged lengths,
// short files, foreign files kept aside, and the page that shows it.
#include <gtest/gtest.h>

#include <filesystem>

#include "dialing/directory_fixture.h"
#include "support/file_size_limit.h"

namespace telvaro::test {
namespace {

// Each scenario writes a directory file if it needs one, starts the terminal, queues keys at given
// ticks and runs; the checks then compare the bytes on disk, the screen rows and the text sent
// down the line. A new file's records are spelled out by hand here, so a mistake in the program's
// encoder cannot agree with itself. Damaged, short and foreign files are built with the fixture's
// helpers. A few tests skip the scenario and call decodeEntry, pageRow or afterDialEcho directly.
const std::string int0("\0\0", 2);
const std::string unused(24, '\0');

// Records 1 to 4 as a new file holds them, spelled out field by field.
std::string goldenHeader() {
  // The pieces add up to one 128-byte record: name 24, number 36, its length 2, baud rate 4, five
  // one-character fields, strip count 2, strip string 26, pacing 3, its length 2, unused 24. int0
  // is built with an explicit length because a plain "\0\0" would end at its first NUL and give an
  // empty string.
  return "INITIALIII" + std::string(14, ' ') + std::string(36, ' ') + int0 + "    " + "     " +
         int0 + std::string(26, ' ') + "   " + int0 + unused;
}
// A shared value is right-justified in the number field and its length follows, low byte first:
// "ATDT" gives 32 spaces, the text, then bytes 4 and 0. The braces make a two-character string;
// parentheses would give value.size() NULs instead. A value over 36 characters would wrap the
// unsigned padding count.
std::string goldenValue(std::string_view value) {
  return std::string(24, ' ') + std::string(36 - value.size(), ' ') + std::string(value) +
         std::string{static_cast<char>(value.size()), '\0'} + "    " + "     " + int0 +
         std::string(26, ' ') + "   " + int0 + unused;
}
// The number field is 22 spaces and a 14-character picture, 36 in all, and the length bytes say 14
// (0x0e), so the dashes count as a stored number.
std::string goldenBlankEntry() {
  return std::string(24, '-') + std::string(22, ' ') + "- --- --- ----" + std::string("\x0e\0", 2) +
         "1200" + "N81NN" + int0 + std::string(26, '/') + "   " + int0 + unused;
}

TEST(DirectoryFile, NewFileByteForByteAndItsFirstPage) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::altD);
  s.run();
  const std::string file = s.dir.read("telvaro.dir");
  // 64 records of 128 bytes: the header, three shared values and 60 entries. The test stops here
  // on a wrong size, since recordOf throws when asked for a record that starts past the end.
  ASSERT_EQ(file.size(), 8192u);
  EXPECT_EQ(recordOf(file, 1), goldenHeader());
  EXPECT_EQ(recordOf(file, 2), goldenValue("ATDT"));
  EXPECT_EQ(recordOf(file, 3), goldenValue(""));
  EXPECT_EQ(recordOf(file, 4), goldenValue(""));
  for (int n = 5; n <= 64; ++n) EXPECT_EQ(recordOf(file, n), goldenBlankEntry()) << n;
  EXPECT_FALSE(std::filesystem::exists(s.dir / "telvaro.bak")) << "nothing to keep aside";

  EXPECT_EQ(s.row(1), "===DIALING DIRECTORY  1 ===   Modem dialing command = ATDT");
  EXPECT_EQ(s.row(2), std::string(27, ' ') + "Long distance service +# =");
  EXPECT_EQ(s.row(3), std::string(49, ' ') + "-# =");
  EXPECT_EQ(s.row(4),
            "   Name" + std::string(29, ' ') + "Phone #   Comm Param  Echo Mesg Strip Pace");
  EXPECT_EQ(s.program.screen.cell(4, 1).attr, 0x70) << "reverse video";
  // The reverse bar is 79 columns wide; column 80 is back to the normal attribute.
  EXPECT_EQ(s.program.screen.cell(4, 79).attr, 0x70);
  EXPECT_EQ(s.program.screen.cell(4, 80).attr, 0x07);
  // Entry n is shown on row n + 4, fifteen to a page, with its number right-justified in two
  // columns: row 5 starts " 1-" and row 14 "10-".
  for (int r = 5; r <= 19; ++r) {
    const std::string number = (r - 4 < 10 ? " " : "") + std::to_string(r - 4);
    EXPECT_EQ(s.row(r), number + "-" + std::string(24, '-') +
                            "  - --- --- ----   1200-N-8-1    N    N    N     N");
  }
  EXPECT_EQ(s.row(20), "");
  EXPECT_EQ(s.row(21),
            "Dial entry #:             | or...     Enter: R to revise or add to directory");
  EXPECT_EQ(s.row(22), std::string(45, ' ') + "M for manual dialing");
  EXPECT_EQ(s.row(23), std::string(41, ' ') + "F / B to page through directory");
  EXPECT_EQ(s.row(24), std::string(45, ' ') + "X to exit to terminal");
  EXPECT_EQ(s.row(25),
            std::string(26, ' ') + "| For long distance service, precede entry # with +/-");
  // rowText gives the full 80 columns, where row drops trailing blanks. The text above is 26 + 53
  // = 79 characters long, which leaves the last cell of the bottom row untouched.
  EXPECT_EQ(s.program.screen.rowText(25).size(), 80u);
  EXPECT_EQ(s.program.screen.cell(25, 80).ch, ' ');
  EXPECT_EQ(s.program.screen.row(), 21);
  // "Dial entry #:" fills columns 1 to 13, so the answer starts at 14.
  EXPECT_EQ(s.program.screen.column(), 14);
  EXPECT_TRUE(s.program.screen.cursorVisible());
  EXPECT_EQ(s.beeps(), 1);
}

// The number ends in the same column on each row and keeps its last 14 characters: the 19 of
// "1-800-555-1234-5678" lose "1-800". A strip count of 0 shows as N and any other as its digit.
// Pacing shows as N when its length is 0, otherwise as "p=" and the whole three-character field,
// trailing spaces included.
TEST(DirectoryFile, PageRowsCutLongNumbersAndShowPairsAndPacing) {
  struct Case {
    int n;
    TypedEntry entry;
    std::string row;
  } cases[] = {
      {1,
       {"BBS", "555-1234"},
       " 1-BBS" + std::string(29, ' ') + "555-1234   1200-N-8-1    N    N    N     N"},
      {12,
       {"Long", "1-800-555-1234-5678", " 300", "E", "7", "1", "Y", "N", 2, "013/010/000/000/", ">"},
       "12-Long" + std::string(22, ' ') + "-555-1234-5678    300-E-7-1    Y    N    2   p=>  "},
      {60,
       {"x", "", "  75", "N", "8", "2", "N", "Y", 0, "", "abc"},
       "60-x" + std::string(44, ' ') + "75-N-8-2    N    Y    N   p=abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(pageRow(c.n, entryOf(c.entry)), c.row) << c.n;
}

// Lengths and counts from the file never reach past their fields.
TEST(DirectoryFile, DamagedLengthsAreClampedToTheirFields) {
  std::string record =
      entryRecord({"BBS", "555-1234", "1200", "N", "8", "1", "N", "N", 1, "010/000/", "ab"});
  // Each value is far larger than its field. The number can use at most 36 characters and the
  // pacing 3. Strip pairs take 8 characters each, such as "010/000/", so 3 pairs use 24 of the 26
  // and a fourth would run past the end.
  putInt16(record, DirectoryEntry::numberLengthOffset, 0xffff);
  putInt16(record, DirectoryEntry::stripCountOffset, 40000);
  putInt16(record, DirectoryEntry::pacingLengthOffset, 200);
  const DirectoryEntry e = decodeEntry(record);
  EXPECT_EQ(e.numberLength, 36);
  EXPECT_EQ(e.numberValue(), std::string(28, ' ') + "555-1234");
  EXPECT_EQ(e.stripCount, 3);
  EXPECT_EQ(e.pacingLength, 3);
  EXPECT_EQ(e.pacingValue(), "ab ");
  // A record cut short reads as far as it goes.
  const DirectoryEntry cut = decodeEntry(std::string_view(record).substr(0, 30));
  // Thirty bytes hold the whole name and the first six of the number field, which are spaces here.
  // Text fields beyond the cut read as spaces and lengths as 0.
  EXPECT_EQ(cut.name, padded("BBS", 24));
  EXPECT_EQ(cut.number, std::string(36, ' '));
  EXPECT_EQ(cut.numberLength, 0);
  EXPECT_EQ(cut.stripString, std::string(26, ' '));
}

TEST(DirectoryFile, DamagedEntryIsShownAndDialledWithinItsFields) {
  Scenario s;
  std::string file = directoryWith({{1, {"BBS", "555-1234"}}});
  std::string record = recordOf(file, 5);
  putInt16(record, DirectoryEntry::numberLengthOffset, 0xffff);
  // Read as a signed 16-bit value this would be negative; the 3 expected below holds only if it is
  // taken as unsigned and then cut to the maximum.
  putInt16(record, DirectoryEntry::stripCountOffset, 0x8000);
  file.replace(4 * 128, 128, record);
  s.dir.write("telvaro.dir", file);
  s.startTerminal();
  s.press(5, key::altD);
  s.at(11, [&] { EXPECT_EQ(s.row(5).substr(69, 3), " 3 "); });
  s.type(12, "1\r");
  s.run();
  // The whole 36-character field is the number; three pairs of "/" codes strip NULs.
  EXPECT_EQ(s.line.written().substr(s.line.written().rfind("ATDT")),
            "ATDT" + std::string(28, ' ') + "555-1234\r");
  EXPECT_EQ(s.program.settings.stripCount, 3);
}

// Control codes in the stored texts are shown, never acted on.
TEST(DirectoryFile, ControlCodesInTheFileShowAsHighlightedLetters) {
  Scenario s;
  // Form feed, escape and bell show as the character 0x40 above them: L, [ and G. Carriage return
  // shows as }. The dial command is split into two literals because \x1b followed directly by D
  // would be read as one longer hex escape.
  s.dir.write("telvaro.dir", directoryWith({{1, {"A\fB\rC\x1b", "555\a1"}}},
                                           "AT\x1b"
                                           "DT"));
  s.startTerminal();
  s.press(5, key::altD);
  s.run();
  EXPECT_EQ(s.row(1), "===DIALING DIRECTORY  1 ===   Modem dialing command = AT[DT");
  EXPECT_EQ(s.row(5).substr(0, 9), " 1-ALB}C[");
  EXPECT_EQ(s.row(5).substr(38, 5), "555G1");
  EXPECT_EQ(s.program.screen.cell(5, 5).attr, 0x0f);
  EXPECT_EQ(s.program.screen.cell(5, 4).attr, 0x07);
  EXPECT_EQ(s.beeps(), 1) << "the bell in the number does not ring";
  // The next entry is still in its place, so the form feed and carriage return in the row above
  // neither cleared the screen nor moved the output.
  EXPECT_EQ(s.row(6).substr(0, 3), " 2-");
}

// The marker counts only at the very first byte, so one leading space makes a file foreign. Such a
// file replaces an older telvaro.bak in full, even at 200,011 bytes. An empty file has nothing
// worth keeping, and the older backup survives.
TEST(DirectoryFile, ForeignFileIsKeptAsideThenRebuilt) {
  struct Case {
    const char* what;
    std::string contents;
    bool keptAside;
  } cases[] = {
      {"foreign", "Some other program's data, not ours\r\n", true},
      {"marker too late, and long", " INITIALIII" + std::string(200000, 'x'), true},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    s.dir.write("telvaro.dir", c.contents);
    s.dir.write("telvaro.bak", "an older one");
    s.startTerminal();
    s.press(5, key::altD);
    s.run();
    EXPECT_EQ(s.dir.read("telvaro.dir"), initialDirectory("ATDT", "", ""));
    EXPECT_EQ(s.dir.read("telvaro.bak"), c.keptAside ? c.contents : "an older one");
    EXPECT_EQ(s.row(5).substr(0, 5), " 1---");
  }
}

// The new file replaces the old one whole or not at all.
TEST(DirectoryFile, FullDiskLeavesTheForeignFileAndTheLine) {
  Scenario s;
  const std::string foreign = "not a directory";
  s.dir.write("telvaro.dir", foreign);
  s.startTerminal();
  std::unique_ptr<FileSizeLimit> limit;
  // The limit starts after start-up and just before Alt-D. The 15-byte backup fits under 4096
  // bytes, but the new 8192-byte directory does not, so the failure falls between the two steps.
  // The pointer lives outside the callback to keep the limit in force until reset.
  s.at(4, [&] { limit = std::make_unique<FileSizeLimit>(4096); });
  s.press(5, key::altD);
  s.type(20, "x");
  s.run();
  limit.reset();
  EXPECT_EQ(s.dir.read("telvaro.dir"), foreign);
  EXPECT_EQ(s.dir.read("telvaro.bak"), foreign);
  EXPECT_EQ(s.row(2), "===DISK IS FULL===");
  EXPECT_EQ(s.row(3), "===Proceed ...");
  EXPECT_EQ(s.line.opens(), 1) << "the line stays as it is";
  EXPECT_EQ(s.sentAfterSetup(), "x") << "back in the terminal";
}

TEST(DirectoryFile, ShortFileReadsBlankEntriesAndAWriteFillsTheGap) {
  Scenario s;
  // The cut leaves 818 bytes: four leading records, entries 1 and 2, and 50 bytes of entry 3.
  // Those hold its name and 26 bytes of its number field, but not the right-justified "333".
  const std::string whole =
      directoryWith({{1, {"One", "111"}}, {2, {"Two", "222"}}, {3, {"Three", "333"}}});
  s.dir.write("telvaro.dir", whole.substr(0, 6 * 128 + 50));  // entry 3 cut short
  s.startTerminal();
  // Entry 10 revised with Enter to every question, and confirmed.
  atDirectory(s, 5, "R\r10\r\r\r\r\r\r\r\r\r");
  s.run();
  EXPECT_EQ(s.row(5).substr(0, 8), " 1-One  ");
  EXPECT_EQ(s.row(6).substr(0, 8), " 2-Two  ");
  EXPECT_EQ(s.row(14),
            "10-" + std::string(24, '-') + "  - --- --- ----   1200-N-8-1    N    N    N     N");
  const std::string file = s.dir.read("telvaro.dir");
  // Entry 10 is record 14, and the file grows just far enough to hold it, not to the full 64
  // records.
  ASSERT_EQ(file.size(), 14u * 128);
  EXPECT_EQ(file.substr(0, 6 * 128), whole.substr(0, 6 * 128));
  // Entry 3 keeps its 50 bytes and reads the rest as new; 4 to 10 are blank entries.
  EXPECT_EQ(recordOf(file, 7), whole.substr(6 * 128, 50) + goldenBlankEntry().substr(50));
  for (int n = 8; n <= 14; ++n) EXPECT_EQ(recordOf(file, n), goldenBlankEntry()) << n;
}

// The echo is dropped once the whole number has come, together with the line ends right after it,
// be they CR, CR LF or CR CR LF. A partial echo, or a response without one, comes back unchanged,
// including its leading line end.
TEST(DirectoryFile, ResponseAfterTheDialEcho) {
  struct Case {
    const char* response;
    const char* number;
    const char* outcome;
  } cases[] = {
      {"ATDT555-1234\r", "555-1234", ""},                            // a telephone modem's echo
      {"ATDT555-1234\r\n", "555-1234", ""},                          //
      {"ATDT555-12", "555-1234", "ATDT555-12"},                      // not the echo yet
      {"\r\nCONNECT 1200\r\n", "555-1234", "\r\nCONNECT 1200\r\n"},  // no echo at all
      {"ATDT127.0.0.1:2323\r\r\nCONNECTED\r\n", "127.0.0.1:2323", "CONNECTED\r\n"},
      {"ATDT127.0.0.1:2323\r\r\nBUSY\r\n", "127.0.0.1:2323", "BUSY\r\n"},
      {"ATDT12\rOK", "12", "OK"},        // a number under 4
      {"ATDT555-1234", "555-1234", ""},  // the line not ended
  };
  for (const Case& c : cases)
    EXPECT_EQ(afterDialEcho(c.response, c.number), c.outcome) << c.response;
}

}  // namespace
}  // namespace telvaro::test

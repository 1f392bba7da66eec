// The file prompt in the running program: answers and their options, recall, cancel, the
// line checks, failed opens, the directory listing and the free space.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <optional>

#include "console/console.h"
#include "fkeys/fkeys.h"
#include "settings/settings.h"
#include "support/open_file_limit.h"
#include "support/scenario.h"
#include "transfer/transfer.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;

// A terminal with a clear screen, 8 data bits, and A:F.TXT to open.
void prepare(Scenario& s, std::initializer_list<std::pair<int, std::string_view>> more = {}) {
  // The caller's entries in `more` are applied last, so they win over parity N and 8 data bits.
  // The table has to be complete before it is formatted and written.
  DefaultsTable table = builtInDefaults();
  table.value[setting::parity] = "N";
  table.value[setting::dataBits] = "8";
  for (auto [index, value] : more) table.value[index] = std::string(value);
  s.dir.write("telvaro.def", formatDefaultsFile(table));
  s.dir.write("F.TXT", "one line\r\n");
  s.startTerminal();
  // Alt-C at tick 3 clears the screen, so callers that act from tick 4 or 5 on can count on fixed
  // row numbers.
  s.press(3, key::altC);
}

// Keys for the prompt: each character one key, "\x80" followed by a code an extended key.
void answer(Scenario& s, double tick, std::string_view keys) {
  // The tick moves on by 0.01 for each key, not for each byte: an extended key takes two bytes of
  // `keys` but one step of time.
  for (std::size_t i = 0; i < keys.size(); ++i, tick += 0.01) {
    if (keys[i] == '\x80') {
      // The increment consumes the code byte as well, so "\x80" must not be the last character.
      // The cast keeps codes of 128 and up from turning negative where char is signed.
      s.press(tick, static_cast<std::uint8_t>(keys[++i]));
    } else {
      s.key(tick, KeyValue(1, keys[i]));
    }
  }
}

// Picks the name field that belongs to the command. Commands other than Alt-R and Alt-T share the
// view's field. The result refers into `t`, so it must not outlive it.
const std::string& fileOf(const TransferState& t, int command) {
  switch (command) {
    case key::altR:
      return t.receiveFileName;
    case key::altT:
      return t.transmitFileName;
    default:
      return t.viewFileName;
  }
}

// Each row runs one prompt in a fresh program: command at tick 5, keys from tick 6. Afterwards the
// opened name, the options taken from the answer and the two remembered texts are compared.
TEST(FilePrompt, AnswersAndTheirOptions) {
  struct Case {
    const char* what;
    int command;
    std::string keys;
    std::string pacing;  // the "Pacing P=" setting
    std::string opened;
    // Holds the expected mode, and also steers the set-up: Xmodem marks the rows that start with a
    // transmission already under way, whose mode and pacing the answer must leave alone.
    TransferMode transmitMode;
    std::string pacingPrompt;
    // The pacing text read as a number: "=P2" gives the prompt "2" and 2 seconds, while "=POK>"
    // gives "OK>" and 0.
    int pacingSeconds;
    // The remembered name keeps the option and the last specification drops it: "f.txt=p2" leaves
    // A:F.TXT=P2 in the first and A:F.TXT in the second.
    std::string remembered, lastSpec;
  } cases[] = {
      {"=P alone", key::altT, "f.txt=P\r", "", "A:F.TXT", TransferMode::Paced, "", 0, "A:F.TXT=P",
       "A:F.TXT"},
      {"=P2", key::altT, "f.txt=p2\r", "", "A:F.TXT", TransferMode::Paced, "2", 2, "A:F.TXT=P2",
       "A:F.TXT"},
      {"a prompt text, upper-cased", key::altT, "f.txt=pok>\r", "", "A:F.TXT", TransferMode::Paced,
       "OK>", 0, "A:F.TXT=POK>", "A:F.TXT"},
      {"=B", key::altT, "f.txt=b\r", "", "A:F.TXT", TransferMode::Binary, "", 0, "A:F.TXT=B",
       "A:F.TXT"},
      {"an unknown option is ignored", key::altT, "f.txt=q\r", "", "A:F.TXT", TransferMode::Text,
       "", 0, "A:F.TXT=Q", "A:F.TXT"},
      {"a letter of the family with more after it is ignored", key::altT, "f.txt=kx\r", "",
       "A:F.TXT", TransferMode::Text, "", 0, "A:F.TXT=KX", "A:F.TXT"},
      {"a colon anywhere: no drive prefix", key::altT, "f.txt=p:\r", "", "F.TXT",
       TransferMode::Paced, ":", 0, "F.TXT=P:", "F.TXT"},
      {"the default option, accepted", key::altT, "f.txt\r\r", "3", "A:F.TXT", TransferMode::Paced,
       "3", 3, "A:F.TXT=P3", "A:F.TXT"},
      {"the default option, deleted: offered once", key::altT, "f.txt\r\b\b\b\r", "3", "A:F.TXT",
       TransferMode::Text, "", 0, "A:F.TXT", "A:F.TXT"},
      {"a function key's text", key::altV, std::string{'\x80', key::f1, '\r'}, "", "A:F.TXT",
       TransferMode::Text, "", 0, "A:F.TXT", "A:F.TXT"},
      {"another extended key first beeps", key::altV, std::string{'\x80', key::up} + "f.txt\r", "",
       "A:F.TXT", TransferMode::Text, "", 0, "A:F.TXT", "A:F.TXT"},
      {"Space recalls the last view", key::altV, " \r", "", "A:F.TXT", TransferMode::Text, "", 0,
       "A:F.TXT", "A:F.TXT"},
      {"=B to a view leaves the transmission's mode", key::altV, "f.txt=b\r", "", "A:F.TXT",
       TransferMode::Xmodem, "zz", 7, "A:F.TXT=B", "A:F.TXT"},
      {"=P9 to a view leaves its pacing", key::altV, "f.txt=p9\r", "", "A:F.TXT",
       TransferMode::Xmodem, "zz", 7, "A:F.TXT=P9", "A:F.TXT"},
      {"=B to a receive is only checked", key::altR, "cap.txt=b\r", "", "A:CAP.TXT",
       TransferMode::Xmodem, "zz", 7, "A:CAP.TXT=B", "A:CAP.TXT"},
  };
  for (const Case& c : cases) {
    Scenario s;
    prepare(s, {{setting::pacing, c.pacing}});
    // The first record after the header is the text F1 types, "f.txt". The loop from 2 to 40 adds
    // 39 empty ones, which makes 40 key records in all.
    s.dir.write("telvaro.key", [] {
      std::string file = headerKeyRecord() + encodeKeyRecord("f.txt");
      for (int k = 2; k <= 40; ++k) file += encodeKeyRecord("");
      return file;
    }());
    // Set at tick 4, between the clearing of the screen and the command at 5, so that Space has a
    // view to recall and the simulated transmission is in place when the prompt reads its answer.
    s.at(4, [&] {
      TransferState& t = s.program.transfer;
      t.lastViewName = "A:F.TXT";
      if (c.transmitMode == TransferMode::Xmodem) {  // a transmission under way
        t.transmitMode = TransferMode::Xmodem;
        t.pacingPrompt = "zz";
        t.pacingSeconds = 7;
      }
    });
    s.press(5, c.command);
    answer(s, 6, c.keys);
    // A transmission's mode is the one it sends with; it is cleared when the file has gone.
    std::optional<TransferMode> sentWith;  // none: nothing sent
    // Samples the mode at each write to the line while a transmission is active; the last sample
    // stands. Writes outside a transmission, such as modem set-up, are left out.
    s.line.onWrite = [&](std::string_view) {
      if (s.program.transfer.transmitActive) sentWith = s.program.transfer.transmitMode;
    };
    s.run();
    const TransferState& t = s.program.transfer;
    EXPECT_EQ(fileOf(t, c.command), c.opened) << c.what;
    // For Alt-T the comparison is with an optional, and an empty one equals no mode. A
    // transmission that sent nothing therefore fails even in the rows that expect Text.
    EXPECT_EQ(c.command == key::altT ? sentWith : t.transmitMode, c.transmitMode) << c.what;
    EXPECT_EQ(t.pacingPrompt, c.pacingPrompt) << c.what;
    EXPECT_EQ(t.pacingSeconds, c.pacingSeconds) << c.what;
    // Each command has its own remembered name, which keeps the typed option. The chain must
    // select the same command as fileOf() does.
    const std::string& remembered = c.command == key::altR   ? t.lastReceiveName
                                    : c.command == key::altT ? t.lastTransmitName
                                                             : t.lastViewName;
    EXPECT_EQ(remembered, c.remembered) << c.what;
    EXPECT_EQ(t.lastSpec, c.lastSpec) << c.what;
  }
}

// Pins the whole prompt row by row, starting from the cleared screen: a blank row, the title, the
// two notes, the answer as typed in lower case, and a rule once the file is accepted.
TEST(FilePrompt, TranscriptOfATransmitPrompt) {
  Scenario s;
  prepare(s);
  s.press(5, key::altT);
  answer(s, 6, "f.txt\r");
  s.run();
  EXPECT_EQ(s.row(1), "");
  EXPECT_EQ(s.row(2), "===TRANSMIT A FILE===");
  EXPECT_EQ(s.row(3), "NOTE: Modem should be in transparent mode to transmit!");
  EXPECT_EQ(s.row(4), "(Hit enter to start over)");
  // 0x0F is bright white and 0x07 the normal grey, so the note stands out and the prompt row does
  // not.
  EXPECT_EQ(s.program.screen.cell(3, 1).attr, 0x0F) << "highlighted";
  EXPECT_EQ(s.program.screen.cell(5, 1).attr, 0x07);
  EXPECT_EQ(s.row(5), "   specification:f.txt");
  EXPECT_EQ(s.row(6), std::string(7 + 18, '='));
}

// The default pacing option is offered on the prompt row, with a beep, over the answer.
TEST(FilePrompt, DefaultPacingIsOfferedOnThePromptRow) {
  Scenario s;
  prepare(s, {{setting::pacing, ">"}});
  s.press(5, key::altT);
  answer(s, 6, "f.txt\r");
  int beepsBefore = 0;
  // Taken after Alt-T at tick 5 and before the first key at 6, so beeps from start-up or from the
  // command itself don't count towards the one expected for the offer.
  s.at(5.5, [&] { beepsBefore = s.beeps(); });
  s.run();
  EXPECT_EQ(s.row(5), "   specification:A:F.TXT=P>");
  EXPECT_EQ(s.program.screen.row(), 5);
  // The prompt takes 17 columns and "A:F.TXT=P>" another 10, so the cursor waits in column 28,
  // just behind the offered text, where it can be accepted or deleted.
  EXPECT_EQ(s.program.screen.column(), 28);
  EXPECT_EQ(s.beeps(), beepsBefore + 1);
}

TEST(FilePrompt, EnterOrBackspaceFirstCancels) {
  // The third entry presses Space with no earlier view to recall: the answer stays empty, and
  // Enter then cancels as it does alone.
  for (std::string keys : {"\r", "\b", " \r"}) {
    Scenario s;
    prepare(s);
    // An old specification is planted first, so that the empty one expected below shows that
    // cancelling clears it.
    s.at(4, [&] { s.program.transfer.lastSpec = "A:OLD.TXT"; });
    s.press(5, key::altV);
    answer(s, 6, keys);
    s.run();
    const int cancelled = s.rowStarting("===CANCELLED===");
    EXPECT_GT(cancelled, 0) << keys.size();
    EXPECT_EQ(s.row(cancelled - 1), "   specification:") << keys.size();
    EXPECT_EQ(s.program.transfer.lastSpec, "");
    EXPECT_EQ(s.program.transfer.viewFileName, "");
    EXPECT_EQ(s.row(25), " " + std::string(helpText));
  }
}

// The refusal names the variant asked for; "=B" is refused as XMODEM.
TEST(FilePrompt, SevenDataBitsRefuseBinaryAndXmodem) {
  struct Case {
    int command;
    const char* keys;
    // Rows that leave the name out expect XMODEM, which covers "=B" and "=X"; the other variants
    // give their own.
    const char* name = "XMODEM";
  } cases[] = {{key::altT, "f.txt=x\r"},
               {key::altT, "f.txt=b\r"},
               {key::altR, "cap.txt=x\r"},
               {key::altV, "f.txt=b\r"},
               {key::altR, "cap.txt=c\r", "XMODEM-CRC"},
               {key::altT, "f.txt=k\r", "XMODEM-1K"},
               {key::altR, "=y\r", "YMODEM"},
               {key::altT, "f.txt=y\r", "YMODEM"}};
  for (const Case& c : cases) {
    // prepare() is not used here because it would set 8 data bits, and the refusal would not come.
    Scenario s;
    s.dir.write("F.TXT", "text");
    s.startTerminal();
    s.press(3, key::altC);
    s.press(5, c.command);
    answer(s, 6, c.keys);
    s.run();
    const int refused = s.rowStarting("*** Can not transfer " + std::string(c.name) +
                                      " with 7 data bits! -- PLEASE ABORT ***");
    EXPECT_GT(refused, 0) << c.keys;
    EXPECT_EQ(s.program.screen.cell(refused, 1).attr, 0x0F) << c.keys;
    EXPECT_EQ(s.program.transfer.transmitMode, TransferMode::Text) << c.keys;
    EXPECT_EQ(s.program.transfer.receiveMode, TransferMode::Text) << c.keys;
    EXPECT_FALSE(s.program.printChannel.file.isOpen()) << c.keys;
    // A receive normally creates its file when it opens it, so a missing CAP.TXT shows that the
    // refusal came before the open.
    EXPECT_FALSE(fs::exists(s.dir / "CAP.TXT")) << c.keys;
    EXPECT_FALSE(s.program.transfer.receiveActive) << c.keys;
  }
}

TEST(FilePrompt, XmodemSwitchesStrippingOff) {
  // The first entry spells out std::pair and so fixes the element type of the list; the plain
  // braces after it convert to that type.
  for (auto [option, name] : {std::pair{"x", "XMODEM"}, {"c", "XMODEM-CRC"}, {"k", "XMODEM-1K"},
                              {"y", "YMODEM"}}) {
    Scenario s;
    // One character has to be set for stripping, or the count of 0 checked below would hold
    // without anything having been switched off.
    prepare(s, {{setting::strip1, "10"}});
    s.press(5, key::altT);
    answer(s, 6, "f.txt=" + std::string(option) + "\r");
    s.run();
    EXPECT_GT(s.rowStarting("*** Stripping disabled for " + std::string(name) + " ***"), 0) << name;
    EXPECT_EQ(s.program.settings.stripCount, 0);
    // Unlike the refusal with 7 data bits, this notice doesn't stop the command: the file is still
    // opened.
    EXPECT_EQ(s.program.transfer.transmitFileName, "A:F.TXT");
  }
}

// A file that cannot be opened: the reason, then the prompt from its first step.
TEST(FilePrompt, FailedOpenAsksAgain) {
  struct Case {
    int command;
    const char* keys;
    std::vector<std::string> rows;  // from row 5 on
  } cases[] = {
      {key::altV,
       "none.txt\rf.txt\r",
       {"   specification:none.txt", "*** File not found. Try again.", "   specification:f.txt"}},
      {key::altR,
       "*.txt\r\r",
       {"   specification:*.txt", "*** Not a valid file name. Try again.",
        "   specification:", "===CANCELLED==="}},
      {key::altT,
       "b:f.txt\r\r",
       {"   specification:b:f.txt", "*** Check disk drive. Try again.",
        "NOTE: Modem should be in transparent mode to transmit!", "(Hit enter to start over)",
        "   specification:", "===CANCELLED==="}},
  };
  for (const Case& c : cases) {
    Scenario s;
    prepare(s);
    s.dir.write("not-a-directory", "");
    // Drive B: leads to a plain file instead of a directory, so a path below it can't be opened
    // and the answer "b:f.txt" gets the disk drive message.
    s.bind("b:", s.dir / "not-a-directory");
    s.press(5, c.command);
    answer(s, 6, c.keys);
    s.run();
    // The failed answer is found by its text and the other rows are compared with those directly
    // below it, so the length of the command's heading doesn't matter.
    const int first = s.rowStarting(c.rows[0]);
    ASSERT_GT(first, 0) << c.keys << "\n" << s.screenText();
    for (std::size_t i = 1; i < c.rows.size(); ++i)
      EXPECT_EQ(s.row(first + static_cast<int>(i)), c.rows[i]) << c.keys;
    // The receive would create its file under the upper-cased name, so this catches a wildcard
    // taken literally.
    EXPECT_FALSE(fs::exists(s.dir / "*.TXT"));
  }
}

TEST(FilePrompt, TooManyFilesAtTheOpen) {
  Scenario s;
  prepare(s);
  s.press(5, key::altV);
  std::unique_ptr<OpenFileLimit> limit;
  // The limit starts once the prompt is up and before the answer at tick 20, so it hits the open
  // of the user's file. It is lifted at 40, ahead of the Enter at 41 that cancels the repeated
  // prompt.
  s.at(5.5, [&] { limit = std::make_unique<OpenFileLimit>(); });
  answer(s, 20, "f.txt\r");
  s.at(40, [&] { limit.reset(); });
  answer(s, 41, "\r");
  s.run();
  // Confirms that the callback at tick 40 ran, so the checks below are not made under the limit.
  ASSERT_TRUE(!limit);
  const int first = s.rowStarting("*** Either too many files, or");
  ASSERT_GT(first, 0) << s.screenText();
  EXPECT_EQ(s.row(first + 1), "*** Not a valid file name. Try again.");
  EXPECT_EQ(s.line.opens(), 1);
}

// --- the listing and the free space ------------------------------------------------------

std::string freeSpaceLine(const fs::path& dir, std::string_view drive) {
  // The word struct is required, because the function of the same name hides the type.
  struct statvfs v {};
  statvfs(dir.c_str(), &v);
  // f_bavail counts the blocks open to ordinary users in units of f_frsize: 1000 blocks of 4096
  // bytes give 4096000.
  return std::string(drive) +
         " drive avail. space = " + numberText(static_cast<long long>(v.f_bavail * v.f_frsize));
}

// The figure may move between the program's look and the test's: same text up to it.
void expectFreeSpaceRow(const Scenario& s, int row, const fs::path& dir, std::string_view drive) {
  const std::string want = freeSpaceLine(dir, drive);
  const std::string got = s.row(row);
  // The label after the drive has 22 characters, so 23 also takes in the first character of what
  // numberText() gives. With "A:" the first 25 characters must agree, and from there on digits are
  // enough.
  const std::size_t figure = std::string(drive).size() + 23;
  EXPECT_EQ(got.substr(0, figure), want.substr(0, figure)) << got;
  // The size check comes first: it demands at least one digit and keeps begin() + figure within
  // the string.
  EXPECT_TRUE(got.size() > figure && std::all_of(got.begin() + figure, got.end(),
                                                 [](char c) { return c >= '0' && c <= '9'; }))
      << got;
}

// A receive creates the file under the name DOS makes of the answer, cut to 8.3, and the
// listing shows it; a name DOS has no file for is refused before anything is made.
TEST(FileListing, EveryNameAReceiveCreatesIsListed) {
  struct Case {
    std::string typed;
    std::string created;  // on the host; empty: refused
    std::string listed;   // the listing's entry
  } cases[] = {
      {"longername.txt", "LONGERNA.TXT", "LONGERNA.TXT"},
      {"name.text", "NAME.TEX", "NAME    .TEX"},
      {"abc.", "ABC", "ABC         "},
      {std::string(124, 'q') + ".txt", "QQQQQQQQ.TXT", "QQQQQQQQ.TXT"},
      {"scrndump.qdx", "SCRNDUMP.QDX", "SCRNDUMP.QDX"},  // eight and three: as they are
      {"my file.txt", "", ""},
      {"a.b.c", "", ""},
      {"a+b.txt", "", ""},
      {".txt", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Scenario s;
    prepare(s);
    s.press(5, key::altR);
    // A refused name brings the prompt back, and the second Enter cancels it so that the listing
    // can follow. An accepted name needs one Enter, and Alt-R then ends the receive.
    answer(s, 6, c.typed + (c.created.empty() ? "\r\r" : "\r"));
    if (!c.created.empty()) s.press(9, key::altR);  // the receive ends
    s.press(10, key::altY);
    answer(s, 11, "?\r\r");
    s.run();
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(s.dir.path()))
      names.insert(entry.path().filename().string());
    std::set<std::string> expected = {"F.TXT", "telvaro.def", "telvaro.key"};
    if (!c.created.empty()) expected.insert(c.created);
    // The whole set is compared, so a stray file under the uncut or lower-case name fails too, as
    // does anything left by a refused answer.
    EXPECT_EQ(names, expected);
    const std::string screen = s.screenText();
    if (c.created.empty()) {
      EXPECT_NE(screen.find("*** Not a valid file name. Try again."), std::string::npos) << screen;
    } else {
      const int heading = s.rowStarting("===DELETE A FILE===");
      ASSERT_GT(heading, 0) << screen;
      // Below the heading come the prompt, a blank row and the free space, then the first row of
      // names. At most four files exist here and a row holds six, so the entry must be on that
      // row.
      EXPECT_NE(s.row(heading + 4).find(c.listed), std::string::npos) << screen;
    }
  }
}

// Nine of the names fit eight plus three characters and are listed, six on the first row and three
// on the second. Each entry is padded to 12 columns, with one blank between entries.
TEST(FileListing, SixEntriesALineSortedUpperCased) {
  Scenario s;
  prepare(s);
  for (const char* name : {"zeta.txt", "A", "b.c", "NEWS.TXT", "readme", "x.y", "long_name.text",
                           ".hidden", "two words"})
    s.dir.write(name, "");
  // A directory beside the files, which the expected rows leave out along with "long_name.text",
  // ".hidden" and "two words".
  fs::create_directory(s.dir / "dosdevices");
  s.press(5, key::altY);
  answer(s, 6, "?\r");
  s.run();
  EXPECT_EQ(s.row(3), "   specification:?");
  EXPECT_EQ(s.row(4), "");
  expectFreeSpaceRow(s, 5, s.dir.path(), "A:");
  EXPECT_EQ(s.row(6),
            "A            B       .C   F       .TXT NEWS    .TXT README       TELVARO .DEF");
  EXPECT_EQ(s.row(7), "TELVARO .KEY X       .Y   ZETA    .TXT");
  EXPECT_EQ(s.row(8), "");
  EXPECT_EQ(s.row(9), "   specification:") << "the prompt again";
  // A bare "?" counts as all files of the default drive, and that pattern is what stays as the
  // last specification.
  EXPECT_EQ(s.program.transfer.lastSpec, "A:*.*");
}

// The text after "?" is completed like a file name: a drive alone gets *.*, a name alone gets A:,
// and a blank after the "?" is dropped. "?XYZ" must not list XYZ.TXT.
TEST(FileListing, PatternsDrivesAndNoMatch) {
  struct Case {
    const char* request;
    std::string lastSpec;
    std::vector<std::string> rows;  // after the free space
  } cases[] = {
      {"?b:", "B:*.*", {"ON_B    .TXT", ""}},
      {"?XYZ", "A:XYZ", {"XYZ", ""}},
      {"? *.txt", "A:*.TXT", {"F       .TXT XYZ     .TXT", ""}},
      {"?*.zzz", "A:*.ZZZ", {"*** File(s) not found. Try again."}},
  };
  for (const Case& c : cases) {
    Scenario s;
    prepare(s);
    s.dir.write("XYZ", "");
    s.dir.write("XYZ.TXT", "");
    fs::create_directories(s.dir / "bdrive");
    // The temporary stream creates an empty file and closes it at once.
    std::ofstream(s.dir / "bdrive" / "on_b.txt");
    s.bind("b:", s.dir / "bdrive");
    s.press(5, key::altY);
    answer(s, 6, std::string(c.request) + "\r");
    s.run();
    EXPECT_EQ(s.program.transfer.lastSpec, c.lastSpec) << c.request;
    // The completed specification starts with its drive, so its first two characters tell which
    // host directory the free space has to match.
    const std::string drive = c.lastSpec.substr(0, 2);
    expectFreeSpaceRow(s, 5, drive == "B:" ? s.dir / "bdrive" : s.dir.path(), drive);
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(s.row(6 + static_cast<int>(i)), c.rows[i]) << c.request;
  }
}

TEST(FileListing, DriveThatIsNotReady) {
  Scenario s;
  prepare(s);
  s.dir.write("plain-file", "");
  s.bind("c:", s.dir / "plain-file");
  s.press(5, key::altY);
  // Two requests in a row: C: is a drive letter whose target is no directory, and "1:" is no drive
  // letter at all. The first reports the disk, the second goes straight to the missing files.
  answer(s, 6, "?c:\r?1:\r");
  s.run();
  EXPECT_EQ(s.row(5), "DISK NOT READY!");
  EXPECT_EQ(s.row(6), "*** File(s) not found. Try again.");
  EXPECT_EQ(s.row(7), "   specification:?1:");
  EXPECT_EQ(s.row(8), "");
  EXPECT_EQ(s.row(9), "*** File(s) not found. Try again.") << "no figure for a drive that is none";
}

// The transmit note comes once: the prompt after a listing starts at its second step.
TEST(FileListing, TransmitNoteIsNotRepeated) {
  Scenario s;
  prepare(s);
  s.press(5, key::altT);
  // The first Enter asks for the listing, the second cancels the prompt that follows it. After a
  // failed open, by contrast, the note is shown again.
  answer(s, 6, "?\r\r");
  s.run();
  const std::string screen = s.screenText();
  const std::size_t note = screen.find("NOTE: Modem");
  EXPECT_NE(note, std::string::npos);
  // Searching from one past the first hit finds a second note anywhere further down the screen.
  EXPECT_EQ(screen.find("NOTE: Modem", note + 1), std::string::npos) << screen;
  EXPECT_GT(s.rowStarting("===CANCELLED==="), 0);
}

}  // namespace
}  // namespace telvaro::test

/*
 * Runs Disk and the files it opens against a real directory, and checks the results through the
 * host's own file calls. Each test of the fixture gets a fresh temporary root, and d() builds a
 * new Disk on it for each call, so whatever one call leaves for the next must be on the disk and
 * not in the object. Failures are caught as numeric codes by failureOf. Listing the names in the
 * root afterwards shows both what was created and that no temporary file stayed behind. The last
 * test checks the mapping from host errors to those codes by itself.
 */
#include "platform/disk.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "platform/failure.h"
#include "support/cut_append.h"
#include "support/failure_of.h"
#include "support/file_size_limit.h"

namespace telvaro {
namespace {

namespace fs = std::filesystem;

class DiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so the pattern has to be a writable string, and it
    // holds the finished path afterwards.
    std::string pattern = (fs::temp_directory_path() / "telvaro-disk-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
  }
  // remove_all deletes symbolic links without following them, so the tests may link to /dev/full
  // or /dev/shm and only the links go.
  void TearDown() override { fs::remove_all(root); }

  void put(const fs::path& path, const std::string& data) {
    // The stream is a temporary, closed at the end of the statement, so the data is in the file
    // before the test goes on. Old contents are cut off first.
    std::ofstream(path, std::ios::binary) << data;
  }
  // A file that cannot be opened reads as an empty string, so comparing with text that is not
  // empty also proves that the file exists.
  std::string get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Hidden names and directories are included, which is what lets a leftover temporary file show
  // up in a comparison.
  std::set<std::string> namesIn(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
      names.insert(entry.path().filename().string());
    return names;
  }
  // A binding is a symbolic link in "dosdevices" under the root. The target need not exist, and
  // the tests of drives that are not ready depend on that.
  void bind(const std::string& binding, const fs::path& target) {
    fs::create_directories(root / "dosdevices");
    fs::create_symlink(target, root / "dosdevices" / binding);
  }

  // Built anew each time, so bindings and files added during a test are seen without any refresh.
  Disk d() const { return Disk(root); }

  fs::path root;
};

using test::failureOf;

TEST_F(DiskTest, ExistingFilesAreFoundRegardlessOfCase) {
  put(root / "news.txt", "hello");
  EXPECT_EQ(d().readAll("NEWS.TXT"), "hello");
  // resolve gives the host's path with the case found on the disk, not the case asked for.
  EXPECT_EQ(d().resolve("News.Txt"), root / "news.txt");
  EXPECT_TRUE(d().exists("NEWS.txt"));
  EXPECT_EQ(d().size("NEWS.TXT"), 5u);
  d().remove("NEWS.TXT");
  EXPECT_FALSE(fs::exists(root / "news.txt"));
}

// The first write fixes the spelling. Later ones find that file whatever case they use, so one
// file remains where a host that tells case apart could have held three.
TEST_F(DiskTest, NewFilesKeepTheGivenNameAndLaterWritesReuseThem) {
  d().writeAll("New.TXT", "one");
  d().writeAll("NEW.txt", "two");
  d().append("new.TXT", "+");
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"New.TXT"}));
  EXPECT_EQ(get(root / "New.TXT"), "two+");
}

TEST_F(DiskTest, DriveLettersBindThroughDosdevices) {
  fs::create_directory(root / "floppy");
  bind("a:", root / "floppy");
  d().writeAll("A:x.txt", "on a");
  EXPECT_EQ(get(root / "floppy" / "x.txt"), "on a");
  EXPECT_EQ(d().readAll("a:X.TXT"), "on a");
  // The answer is the path of the link itself and not the directory it leads to.
  EXPECT_EQ(d().driveDirectory("a:"), root / "dosdevices" / "a:");
  // No binding: the working directory.
  d().writeAll("B:y.txt", "on b");
  EXPECT_EQ(get(root / "y.txt"), "on b");
  EXPECT_EQ(d().driveDirectory(""), root);
}

// A drive with a broken binding fails, while a drive without one falls back to the working
// directory. Falling back here too would put files meant for a missing disk among the others. c:
// leads to nothing, and d: leads to a plain file instead of a directory.
TEST_F(DiskTest, BindingThatLeadsNowhereIsDiskNotReady) {
  bind("c:", root / "missing");
  put(root / "plain", "");
  bind("d:", root / "plain");
  for (const char* name : {"C:x", "c:x", "D:x"}) {
    EXPECT_EQ(failureOf([&] { d().readAll(name); }), code::diskNotReady) << name;
    EXPECT_EQ(failureOf([&] { d().writeAll(name, "x"); }), code::diskNotReady) << name;
  }
}

TEST_F(DiskTest, NamesAreNeverHostPaths) {
  put(root / "inside", "x");
  // Besides separators and dots, the list has names that are empty with or without a drive, a
  // drive of two letters, a drive that is a digit, and a second colon after a valid drive. Reading
  // and writing must refuse them alike.
  for (const char* name : {"..", ".", "../x", "a/b", "/etc/passwd", "x\\y", "A:..\\x", "",
                           "A:", "a..b", "ab:c", "1:x", "A:b:c"}) {
    EXPECT_EQ(failureOf([&] { d().readAll(name); }), code::badFileName) << name;
    EXPECT_EQ(failureOf([&] { d().writeAll(name, "x"); }), code::badFileName) << name;
  }
  EXPECT_EQ(failureOf([&] { d().driveDirectory("AB"); }), code::badFileName);
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"inside"}));
}

// Wild cards, control characters and bytes beyond ASCII make no file name: nothing is
// opened or created under them, in any mode.
TEST_F(DiskTest, WildCardsAndControlCharactersAreNoNames) {
  // The name with a NUL inside needs its length of 3 given, because a plain literal would end at
  // "A" and be a valid name.
  const std::string names[] = {"*.TXT",  "A:NEWS?.TXT", "A:*",         "NE\rWS.TXT", {"A\0B", 3},
                               "TAB\tX", "DEL\x7f",     "CAF\x82.TXT", "\xff"};
  for (const std::string& name : names) {
    for (FileMode mode : {FileMode::Read, FileMode::Append, FileMode::Records})
      EXPECT_EQ(failureOf([&] { d().open(name, mode); }), code::badFileName) << name;
    EXPECT_EQ(failureOf([&] { d().remove(name); }), code::badFileName) << name;
  }
  EXPECT_TRUE(namesIn(root).empty());
  // The counterpart to the refusals: this punctuation is allowed, and name() returns the name as
  // it was given, drive included.
  EXPECT_EQ(d().open("A:OK-#~_.TXT", FileMode::Append).name(), "A:OK-#~_.TXT");
}

TEST_F(DiskTest, MissingFiles) {
  fs::create_directory(root / "folder");
  EXPECT_EQ(failureOf([&] { d().readAll("nothere"); }), code::fileNotFound);
  EXPECT_EQ(failureOf([&] { d().size("nothere"); }), code::fileNotFound);
  EXPECT_EQ(failureOf([&] { d().remove("nothere"); }), code::fileNotFound);
  EXPECT_EQ(failureOf([&] { d().rename("nothere", "other"); }), code::fileNotFound);
  // A directory is not a file.
  EXPECT_FALSE(d().exists("FOLDER"));
  // The folder is matched regardless of case like a file and then reported as not found, so a
  // caller does not learn that something of that name exists. missing(), tested below, does tell.
  EXPECT_EQ(failureOf([&] { d().readAll("FOLDER"); }), code::fileNotFound);
  EXPECT_EQ(failureOf([&] { d().remove("folder"); }), code::fileNotFound);
  EXPECT_TRUE(fs::is_directory(root / "folder"));
}

TEST_F(DiskTest, WriteAllReplacesAtomicallyAndLeavesNoTemporaryFile) {
  put(root / "telvaro.def", "old");
  ::chmod((root / "telvaro.def").c_str(), 0640);
  d().writeAll("TELVARO.DEF", "new contents");
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"telvaro.def"}));
  EXPECT_EQ(get(root / "telvaro.def"), "new contents");
  // The contents are replaced as a whole, yet the mode 0640 set before must still be there: the
  // owner reads and writes, the group reads.
  EXPECT_EQ(fs::status(root / "telvaro.def").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(DiskTest, FailedWriteAllKeepsTheOldFile) {
  put(root / "telvaro.def", "old");
  {
    // 5000 bytes are asked for and 1000 allowed, so the write fails partway. The old file must be
    // untouched at that point, and the partly written data must leave no name behind.
    test::FileSizeLimit limit(1000);
    EXPECT_EQ(failureOf([&] { d().writeAll("telvaro.def", std::string(5000, 'x')); }),
              code::diskFull);
  }
  EXPECT_EQ(get(root / "telvaro.def"), "old");
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"telvaro.def"}));
}

TEST_F(DiskTest, WritingOntoADirectoryFailsCleanly) {
  fs::create_directory(root / "sub");
  // Only that some failure is reported matters here, not which code; the directory must survive
  // and nothing may be left beside it.
  EXPECT_NE(failureOf([&] { d().writeAll("sub", "x"); }), 0);
  EXPECT_TRUE(fs::is_directory(root / "sub"));
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"sub"}));
}

// Linux refuses every write to /dev/full for lack of space. This gives a full disk without filling
// one, and at the same time a target that is no regular file.
TEST_F(DiskTest, FullDeviceIsDiskFull) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::create_symlink("/dev/full", root / "full");
  EXPECT_EQ(failureOf([&] { d().append("FULL", "x"); }), code::diskFull);
  // Written in place, never replaced by a regular file.
  EXPECT_EQ(failureOf([&] { d().writeAll("full", "x"); }), code::diskFull);
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_TRUE(fs::is_symlink(root / "full"));
}

TEST_F(DiskTest, WriteAllThroughASymlinkReplacesItsTarget) {
  fs::create_directory(root / "real");
  put(root / "real" / "f", "old");
  fs::create_symlink(root / "real" / "f", root / "link");
  d().writeAll("LINK", "new");
  EXPECT_TRUE(fs::is_symlink(root / "link"));
  EXPECT_EQ(get(root / "real" / "f"), "new");
  EXPECT_EQ(namesIn(root / "real"), (std::set<std::string>{"f"}));
  // A link to a file not there yet, through a relative link, creates that file.
  fs::create_symlink("real/new", root / "ahead");
  // Two relative links in a row: chain leads to ahead, and ahead to real/new. The file has to
  // appear at the far end with both links left alone.
  fs::create_symlink("ahead", root / "chain");
  // missing follows the links, so a link to a file not yet there counts as missing although its
  // own name is taken.
  EXPECT_TRUE(d().missing("chain"));
  d().writeAll("chain", "first");
  EXPECT_TRUE(fs::is_symlink(root / "chain"));
  EXPECT_EQ(get(root / "real" / "new"), "first");
  EXPECT_FALSE(d().missing("chain"));
  // One into a folder that does not exist is replaced by the file.
  fs::create_symlink("nowhere/f", root / "astray");
  d().writeAll("astray", "here");
  EXPECT_FALSE(fs::is_symlink(root / "astray"));
  EXPECT_EQ(get(root / "astray"), "here");
}

// Contents written a piece at a time take the file's place only when committed.
TEST_F(DiskTest, ReplacementInPieces) {
  put(root / "telvaro.bak", "old");
  {
    // Goes out of scope without a commit, which must discard the pieces and leave the old file and
    // no other name.
    Replacement dropped = d().replace("telvaro.bak");
    dropped.write("never ");
    dropped.write("placed");
    EXPECT_EQ(get(root / "telvaro.bak"), "old");
  }
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"telvaro.bak"}));
  Replacement copy = d().replace("TELVARO.BAK");
  // A large piece followed by a single byte: the result must hold all 70001 bytes in the order
  // they were written.
  copy.write(std::string(70000, 'a'));
  copy.write("b");
  copy.commit();
  EXPECT_EQ(get(root / "telvaro.bak"), std::string(70000, 'a') + "b");
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"telvaro.bak"}));
  EXPECT_FALSE(d().missing("telvaro.bak"));
  EXPECT_TRUE(d().missing("telvaro.dir"));
  fs::create_directory(root / "folder");
  EXPECT_FALSE(d().missing("folder")) << "something is there, if no file";
}

TEST_F(DiskTest, RecordsAtOffsets) {
  // Creates the file and leaves a gap in front: 128 bytes of zeros and 3 of data make the size of
  // 131 checked next.
  d().writeAt("REC.DAT", 128, "abc");
  EXPECT_EQ(d().size("rec.dat"), 131u);
  EXPECT_EQ(d().readAt("rec.dat", 0, 128), std::string(128, '\0'));
  d().writeAt("rec.dat", 1, "XY");
  EXPECT_EQ(d().readAt("REC.DAT", 0, 4), std::string("\0XY\0", 4));
  // Reading across the end gives what there is, here 131 - 129 = 2 bytes. Starting beyond the end
  // gives an empty string and no failure.
  EXPECT_EQ(d().readAt("rec.dat", 129, 100), "bc");
  EXPECT_EQ(d().readAt("rec.dat", 1000, 10), "");
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"REC.DAT"}));
}

TEST_F(DiskTest, AppendCreatesThenExtends) {
  d().append("log.txt", "one\r\n");
  d().append("LOG.TXT", "two\r\n");
  EXPECT_EQ(get(root / "log.txt"), "one\r\ntwo\r\n");
}

TEST_F(DiskTest, Rename) {
  put(root / "a.txt", "A");
  put(root / "b.txt", "B");
  // Rename does not replace a file, even where the host's own rename would.
  EXPECT_EQ(failureOf([&] { d().rename("A.TXT", "B.TXT"); }), code::fileAlreadyExists);
  EXPECT_EQ(get(root / "b.txt"), "B");
  d().rename("A.TXT", "C.TXT");
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"C.TXT", "b.txt"}));
  // Onto itself in another case: only the case changes.
  d().rename("b.txt", "B.TXT");
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"C.TXT", "B.TXT"}));
  EXPECT_EQ(get(root / "B.TXT"), "B");
}

// Records are numbered from 1 and are 128 bytes; the end of the file gives what is there.
TEST_F(DiskTest, OpenFileReadsAndWritesRecordsAtTheirBoundaries) {
  // Opening for records creates a file that is not there, unlike FileMode::Read.
  DiskFile file = d().open("KEYS.DAT", FileMode::Records);
  EXPECT_EQ(file.name(), "KEYS.DAT");
  EXPECT_EQ(file.size(), 0u);
  EXPECT_EQ(file.readRecord(1), "");
  file.writeRecord(2, "second");
  EXPECT_EQ(file.size(), 256u);
  EXPECT_EQ(file.readRecord(1), std::string(128, '\0')) << "the gap reads as zeros";
  // A record is filled up with spaces to 128 bytes, 6 + 122 here, while a record skipped over
  // reads as zeros. The two kinds of filling tell a written record from a gap.
  EXPECT_EQ(file.readRecord(2), "second" + std::string(122, ' '));
  file.writeRecord(1, std::string(200, 'a'));  // cut to its record
  EXPECT_EQ(file.readRecord(1), std::string(128, 'a'));
  EXPECT_EQ(file.readRecord(2).substr(0, 6), "second");
  file.append("tail");
  // append writes at the end without filling up: 256 + 4 = 260, so the third record is only 4
  // bytes long.
  EXPECT_EQ(file.size(), 260u);
  EXPECT_EQ(file.readRecord(3), "tail") << "a record cut short by the end of the file";
  EXPECT_EQ(file.readRecord(4), "");
  EXPECT_EQ(failureOf([&] { file.readRecord(0); }), code::badRecordNumber);
  EXPECT_EQ(failureOf([&] { file.writeRecord(0, "x"); }), code::badRecordNumber);
  file.close();
  EXPECT_FALSE(file.isOpen());
  // After close the object stays usable enough to refuse: each use reports a bad file number
  // instead of touching a descriptor that may belong to another file by then.
  EXPECT_EQ(failureOf([&] { file.readRecord(1); }), code::badFileNumber);
  EXPECT_EQ(get(root / "KEYS.DAT").size(), 260u);
}

TEST_F(DiskTest, OpenModes) {
  EXPECT_EQ(failureOf([&] { d().open("none.txt", FileMode::Read); }), code::fileNotFound);
  {
    DiskFile log = d().open("Cap.Txt", FileMode::Append);
    log.append("one");
  }  // closed when it goes
  // The argument is read before put opens the file and empties it, so the old text is still there
  // to be extended.
  put(root / "Cap.Txt", get(root / "Cap.Txt") + "+");
  d().open("CAP.TXT", FileMode::Append).append("two");
  EXPECT_EQ(get(root / "Cap.Txt"), "one+two");
  DiskFile read = d().open("cap.txt", FileMode::Read);
  EXPECT_EQ(read.read(0, 100), "one+two");
  // In "one+two" the offset 4 is the "t", counted from 0, unlike records, which count from 1.
  EXPECT_EQ(read.read(4, 2), "tw");
  EXPECT_EQ(failureOf([&] { read.append("x"); }), code::badFileNumber);
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"Cap.Txt"}));
}

// A new file opened for whole blocks is there only with its first block: closed without
// one, or with a block the disk refused, it never was. A name taken meanwhile is kept.
TEST_F(DiskTest, AppendWholeNewFileAppearsWithItsFirstBlock) {
  {
    DiskFile dump = d().open("Dump.Qdx", FileMode::AppendWhole);
    EXPECT_TRUE(d().missing("DUMP.QDX"));
    dump.appendWhole("one");
    EXPECT_EQ(get(root / "Dump.Qdx"), "one");
    dump.appendWhole("two");
    dump.close();
  }
  EXPECT_EQ(get(root / "Dump.Qdx"), "onetwo");
  d().open("none.qdx", FileMode::AppendWhole).close();
  {
    // Declared before the limit and therefore destroyed after it, so the file is closed once the
    // limit object is gone.
    DiskFile refused = d().open("big.qdx", FileMode::AppendWhole);
    test::FileSizeLimit limit(1000);
    EXPECT_EQ(failureOf([&] { refused.appendWhole(std::string(5000, 'x')); }), code::diskFull);
  }
  DiskFile late = d().open("taken.qdx", FileMode::AppendWhole);
  put(root / "taken.qdx", "another program's");
  // The name was free at open and is taken by the first block. That step has to notice the other
  // file, since a check made only at open would overwrite it.
  EXPECT_EQ(failureOf([&] { late.appendWhole("block"); }), code::fileAlreadyExists);
  late.close();
  EXPECT_EQ(get(root / "taken.qdx"), "another program's");
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"Dump.Qdx", "taken.qdx"}));
}

// A new file of records beside the one named: the named file stays as it was until the
// commit, which replaces it with its mode kept (a link leads to the file replaced). Closed
// uncommitted, the new file goes where a file was, and takes a free name with what it
// holds, but not a name taken meanwhile. A record the disk refuses halfway is cut off.
TEST_F(DiskTest, NewRecordsTakeTheNameOnlyWhenCommitted) {
  put(root / "old.bin", "old contents");
  ::chmod((root / "old.bin").c_str(), 0640);
  fs::create_symlink("old.bin", root / "link.bin");
  for (const char* name : {"OLD.BIN", "LINK.BIN"}) {
    // Opened by the file's name and through the link in turn; in both rounds it is old.bin that
    // must change, and only at commit.
    DiskFile file = d().open(name, FileMode::NewRecords);
    file.writeRecord(1, "new");
    EXPECT_EQ(get(root / "old.bin"), "old contents") << name;
    file.commit();
    file.close();
    EXPECT_EQ(get(root / "old.bin"), "new" + std::string(125, ' ')) << name;
    EXPECT_EQ(fs::status(root / "old.bin").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Puts the old contents back for the next round and for the uncommitted cases after the loop,
    // which compare with them.
    put(root / "old.bin", "old contents");
  }
  EXPECT_TRUE(fs::is_symlink(root / "link.bin"));
  d().open("old.bin", FileMode::NewRecords).writeRecord(1, "dropped");  // goes with the file
  {
    DiskFile uncommitted = d().open("old.bin", FileMode::NewRecords);
    uncommitted.writeRecord(1, "dropped");
    uncommitted.close();
  }
  EXPECT_EQ(get(root / "old.bin"), "old contents");
  {
    DiskFile fresh = d().open("Fresh.Bin", FileMode::NewRecords);
    fresh.writeRecord(1, "kept");
    {
      // Record 1 fills 128 bytes and fits. Record 2 would end at 256, past the limit of 200, so
      // part of it may reach the file before the refusal. That part has to be removed for the
      // final size to be 128.
      test::FileSizeLimit limit(200);
      EXPECT_EQ(failureOf([&] { fresh.writeRecord(2, "refused"); }), code::diskFull);
    }
    EXPECT_TRUE(d().missing("FRESH.BIN"));
    fresh.close();
  }
  EXPECT_EQ(get(root / "Fresh.Bin"), "kept" + std::string(124, ' '));
  DiskFile late = d().open("taken.bin", FileMode::NewRecords);
  put(root / "taken.bin", "another program's");
  // Without a commit, close still tries to place a new file under its name, so it can fail and a
  // caller has to expect that.
  EXPECT_EQ(failureOf([&] { late.close(); }), code::fileAlreadyExists);
  EXPECT_EQ(get(root / "taken.bin"), "another program's");
  EXPECT_EQ(namesIn(root),
            (std::set<std::string>{"old.bin", "link.bin", "Fresh.Bin", "taken.bin"}));
}

// What the mark of a block cut short by a kill says is taken off again at the next start,
// on a bound drive too.
TEST_F(DiskTest, AppendWholeCutByAKillIsTakenOffAtTheNextStart) {
  fs::create_directory(root / "drive-b");
  bind("b:", root / "drive-b");
  const fs::path path = root / "drive-b" / "DUMP.QDX";
  // 3 MiB a block, large enough that a kill has a real chance of landing in the middle of a write.
  constexpr std::size_t block = 3 << 20;
  const std::string start = "before the blocks\r\n";
  std::mt19937 random(7);
  int cut = 0;
  // Where a kill lands is a matter of timing, so rounds repeat until three have cut a block, but
  // not more than thirty times.
  for (int round = 0; round < 30 && cut < 3; ++round) {
    put(path, start);
    if (test::killAppending(d(), "B:DUMP.QDX", path, block, random)) ++cut;
    d().cleanUpAfterKilledRuns();
    const std::string file = get(path);
    // After the clean-up only whole blocks may follow the starting text. A remainder would be a
    // piece of the block that was cut.
    ASSERT_EQ((file.size() - start.size()) % block, 0u) << "round " << round;
    ASSERT_EQ(file.substr(0, start.size()), start);
    // Block n is filled with one character, blockFill(n). The search for the first other character
    // has to stop exactly where the next block starts or, in the last block, find nothing. This
    // catches damage inside a block that the size alone would not show.
    for (std::size_t at = start.size(), n = 0; at < file.size(); at += block, ++n)
      ASSERT_EQ(file.find_first_not_of(test::blockFill(n), at),
                at + block < file.size() ? at + block : std::string::npos)
          << "block " << n;
    EXPECT_EQ(namesIn(root / "drive-b"), (std::set<std::string>{"DUMP.QDX"}));
  }
  // Without this the test would pass even if every kill had missed, having proved nothing about
  // the clean-up.
  EXPECT_GT(cut, 0) << "no kill cut a block: nothing was undone";
}

// A FIFO is no data file: it opens without blocking, reads as empty, takes no records,
// and writeAll puts a regular file in its place.
TEST_F(DiskTest, FifoNeverBlocksAndIsReplacedByTheFile) {
  // A plain open of a FIFO for reading waits for a writer, and none comes here, so a blocking open
  // would hang the test.
  ASSERT_EQ(::mkfifo((root / "telvaro.key").c_str(), 0600), 0);
  DiskFile file = d().open("TELVARO.KEY", FileMode::Records);
  EXPECT_EQ(file.readRecord(1), "");
  EXPECT_EQ(file.size(), 0u);
  EXPECT_EQ(failureOf([&] { file.writeRecord(1, "x"); }), code::badFileMode);
  file.close();
  EXPECT_EQ(d().readAll("telvaro.key"), "");
  d().writeAll("telvaro.key", "data");
  EXPECT_TRUE(fs::is_regular_file(root / "telvaro.key"));
  EXPECT_EQ(get(root / "telvaro.key"), "data");
}

TEST_F(DiskTest, WildcardListing) {
  for (const char* name :
       {"a.txt", "ABC.TXT", "b", "x.c", "readme", "Zz.Doc", "lower.txt", "toolongname.txt",
        "a.html", ".telvaro.def.~1.0", "two.dots.x", "sp ace.txt", "caf\xc3\xa9.txt"})
    put(root / name, "x");
  // This directory, the dead link and the names that do not fit eight characters and an extension
  // of three all match "*.*" and must still be left out. So must names with a leading dot, two
  // dots, a space or letters beyond ASCII. The link to a regular file is listed.
  fs::create_directory(root / "dir.txt");
  fs::create_directory(root / "dosdevices");
  fs::create_symlink(root / "ABC.TXT", root / "link.txt");
  fs::create_symlink(root / "nowhere", root / "dead.txt");
  struct Case {
    const char* pattern;
    std::vector<std::string> names;  // NAME.EXT, or NAME alone
  } cases[] = {
      {"*.*", {"A.TXT", "ABC.TXT", "B", "LINK.TXT", "LOWER.TXT", "README", "X.C", "ZZ.DOC"}},
      {"", {"A.TXT", "ABC.TXT", "B", "LINK.TXT", "LOWER.TXT", "README", "X.C", "ZZ.DOC"}},
      {"A*.TXT", {"A.TXT", "ABC.TXT"}},
      {"a*.txt", {"A.TXT", "ABC.TXT"}},
      {"?.?", {"B", "X.C"}},
      {"?.*", {"A.TXT", "B", "X.C"}},
      {"*", {"B", "README"}},
      {"README", {"README"}},
      {"L???.TXT", {"LINK.TXT"}},
      {"*.DOCX", {"ZZ.DOC"}},  // the extension field holds three characters
      {"Q*.*", {}},
  };
  // Names come back in capitals and sorted, and the order is compared too, because the host lists
  // a directory in no fixed order. A "?" also matches an empty place, so "?.?" finds B, which has
  // no extension, while "*" alone finds only names without one.
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const ListedFile& f : d().list(c.pattern))
      got.push_back(f.extension.empty() ? f.name : f.name + "." + f.extension);
    EXPECT_EQ(got, c.names) << c.pattern;
  }
}

TEST_F(DiskTest, ListingOnABoundDriveAndItsFailures) {
  fs::create_directory(root / "floppy");
  put(root / "floppy" / "game.exe", "x");
  put(root / "Game.Exe", "x");
  put(root / "floppy" / "GAME.EXE", "x");  // one DOS name for both
  bind("b:", root / "floppy");
  const std::vector<ListedFile> onB = d().list("B:*.EXE");
  EXPECT_EQ(onB, (std::vector<ListedFile>{{"GAME", "EXE"}}));
  // A drive with no pattern lists everything on it, and the two spellings of the one DOS name
  // still count once.
  EXPECT_EQ(d().list("b:").size(), 1u);
  bind("c:", root / "nowhere");
  EXPECT_EQ(failureOf([&] { d().list("C:*.*"); }), code::diskNotReady);
  EXPECT_EQ(failureOf([&] { d().list("A:sub/*.*"); }), code::badFileName);
}

TEST_F(DiskTest, FreeSpaceOfTheWorkingDirectoryAndOfABoundDrive) {
  fs::create_directory(root / "floppy");
  bind("a:", root / "floppy");
  const fs::space_info here = fs::space(root);
  // A: is bound to a directory on the same file system and c: has no binding, so all three must
  // report the figure of the working directory.
  for (std::string_view drive : {"", "A:", "c:"}) {
    const std::uintmax_t free = d().freeSpace(drive);
    EXPECT_GT(free, 0u) << drive;
    // Other programs write meanwhile; the figure is the file system's.
    EXPECT_NEAR(static_cast<double>(free), static_cast<double>(here.available),
                static_cast<double>(here.capacity) / 100)
        << drive;
  }
  bind("d:", root / "nowhere");
  EXPECT_EQ(failureOf([&] { d().freeSpace("D:"); }), code::diskNotReady);
  // A drive on another file system has that file system's free space.
  if (!fs::is_directory("/dev/shm")) return;
  bind("e:", "/dev/shm");
  const fs::space_info shm = fs::space("/dev/shm");
  EXPECT_NEAR(static_cast<double>(d().freeSpace("E:")), static_cast<double>(shm.available),
              static_cast<double>(shm.capacity) / 100);
}

// Several host errors share a code: a read-only file system and a refused permission both give 70,
// and a full disk and a file past its size limit both give 61. That is why the tests above can use
// a size limit to stand in for a full disk.
TEST(DiskErrno, HostErrorsMapToFailureCodes) {
  const std::pair<int, int> cases[] = {
      {EROFS, 70}, {EACCES, 70}, {EPERM, 70},  {ENOENT, 53},       {ENOSPC, 61},
      {EFBIG, 61}, {EMFILE, 67}, {ENFILE, 67}, {ENAMETOOLONG, 64}, {EINVAL, 64},
      {EIO, 72},   {EEXIST, 58}, {EBUSY, 72},
  };
  for (const auto& [error, expected] : cases)
    EXPECT_EQ(failureCodeForErrno(error), expected) << error;
}

}  // namespace
}  // namespace telvaro

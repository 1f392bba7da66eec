#include "platform/disk.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "errors/failure.h"
#include "support/failure_of.h"
#include "support/file_size_limit.h"

namespace telvaro {
namespace {

namespace fs = std::filesystem;

class DiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "telvaro-disk-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }

  void put(const fs::path& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
  }
  std::string get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::set<std::string> namesIn(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
      names.insert(entry.path().filename().string());
    return names;
  }
  void bind(const std::string& binding, const fs::path& target) {
    fs::create_directories(root / "dosdevices");
    fs::create_symlink(target, root / "dosdevices" / binding);
  }

  Disk d() const { return Disk(root); }

  fs::path root;
};

using test::failureOf;

TEST_F(DiskTest, ExistingFilesAreFoundRegardlessOfCase) {
  put(root / "news.txt", "hello");
  EXPECT_EQ(d().readAll("NEWS.TXT"), "hello");
  EXPECT_EQ(d().resolve("News.Txt"), root / "news.txt");
  EXPECT_TRUE(d().exists("NEWS.txt"));
  EXPECT_EQ(d().size("NEWS.TXT"), 5u);
  d().remove("NEWS.TXT");
  EXPECT_FALSE(fs::exists(root / "news.txt"));
}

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
  EXPECT_EQ(d().driveDirectory("a:"), root / "dosdevices" / "a:");
  // No binding: the working directory.
  d().writeAll("B:y.txt", "on b");
  EXPECT_EQ(get(root / "y.txt"), "on b");
  EXPECT_EQ(d().driveDirectory(""), root);
}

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
  for (const char* name : {"..", ".", "../x", "a/b", "/etc/passwd", "x\\y", "A:..\\x", "",
                           "A:", "a..b", "ab:c", "1:x", "A:b:c"}) {
    EXPECT_EQ(failureOf([&] { d().readAll(name); }), code::badFileName) << name;
    EXPECT_EQ(failureOf([&] { d().writeAll(name, "x"); }), code::badFileName) << name;
  }
  EXPECT_EQ(failureOf([&] { d().driveDirectory("AB"); }), code::badFileName);
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"inside"}));
}

TEST_F(DiskTest, MissingFiles) {
  fs::create_directory(root / "folder");
  EXPECT_EQ(failureOf([&] { d().readAll("nothere"); }), code::fileNotFound);
  EXPECT_EQ(failureOf([&] { d().size("nothere"); }), code::fileNotFound);
  EXPECT_EQ(failureOf([&] { d().remove("nothere"); }), code::fileNotFound);
  EXPECT_EQ(failureOf([&] { d().rename("nothere", "other"); }), code::fileNotFound);
  // A directory is not a file.
  EXPECT_FALSE(d().exists("FOLDER"));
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
  EXPECT_EQ(fs::status(root / "telvaro.def").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(DiskTest, FailedWriteAllKeepsTheOldFile) {
  put(root / "telvaro.def", "old");
  {
    test::FileSizeLimit limit(1000);
    EXPECT_EQ(failureOf([&] { d().writeAll("telvaro.def", std::string(5000, 'x')); }),
              code::diskFull);
  }
  EXPECT_EQ(get(root / "telvaro.def"), "old");
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"telvaro.def"}));
}

TEST_F(DiskTest, WritingOntoADirectoryFailsCleanly) {
  fs::create_directory(root / "sub");
  EXPECT_NE(failureOf([&] { d().writeAll("sub", "x"); }), 0);
  EXPECT_TRUE(fs::is_directory(root / "sub"));
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"sub"}));
}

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
}

TEST_F(DiskTest, RecordsAtOffsets) {
  d().writeAt("REC.DAT", 128, "abc");
  EXPECT_EQ(d().size("rec.dat"), 131u);
  EXPECT_EQ(d().readAt("rec.dat", 0, 128), std::string(128, '\0'));
  d().writeAt("rec.dat", 1, "XY");
  EXPECT_EQ(d().readAt("REC.DAT", 0, 4), std::string("\0XY\0", 4));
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
  EXPECT_EQ(failureOf([&] { d().rename("A.TXT", "B.TXT"); }), code::fileAlreadyExists);
  EXPECT_EQ(get(root / "b.txt"), "B");
  d().rename("A.TXT", "C.TXT");
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"C.TXT", "b.txt"}));
  // Onto itself in another case: only the case changes.
  d().rename("b.txt", "B.TXT");
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"C.TXT", "B.TXT"}));
  EXPECT_EQ(get(root / "B.TXT"), "B");
}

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

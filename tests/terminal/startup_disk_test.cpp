// Start-up on a disk that fails it: full, out of file handles, data files that are no
// files, temporaries left by a killed run. Start-up reports each in the program's words
// and goes on; none ends the program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <set>

#include "console/console.h"
#include "fkeys/fkeys.h"
#include "settings/settings.h"
#include "support/file_size_limit.h"
#include "support/open_file_limit.h"
#include "support/other_process.h"
#include "support/scenario.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;

std::set<std::string> namesIn(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != text.npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Neither telvaro.def nor telvaro.key can be written: each is reported, and the terminal
// starts with the built-in settings and empty keys held in memory. A damaged
// telvaro.def that cannot be replaced stays as it was: old or new, never neither.
TEST(StartUpOnAFullDisk, ReportsEachFileAndGoesOnWithWhatIsInMemory) {
  struct Case {
    const char* what;
    std::optional<std::string> defaults;
  };
  const Case cases[] = {{"no defaults file", std::nullopt}, {"a damaged one", "\"OLD\"\r\n"}};
  for (const Case& c : cases) {
    Scenario s;
    if (c.defaults) s.dir.write("telvaro.def", *c.defaults);
    std::string notice;
    s.at(12, [&] { notice = s.screenText(); });
    s.type(15, " ");
    int status = 0;
    {
      FileSizeLimit full(64);
      status = s.run();
    }
    EXPECT_EQ(status, -1) << c.what << ": the program still runs";
    EXPECT_NE(notice.find("\n\n===DISK IS FULL===\n"), std::string::npos) << c.what << notice;
    EXPECT_EQ(count(s.screenText(), "===DISK IS FULL==="), 1u) << c.what << ": telvaro.key";
    EXPECT_EQ(s.row(1).substr(0, 14), proceedText);
    EXPECT_EQ(s.program.settings.openString, "COM1:300,E,7,1,CS,DS") << c.what;
    EXPECT_EQ(s.line.written(), "F 3\r") << c.what;
    if (c.defaults) {
      EXPECT_NE(notice.find("*** Re-initializing Default File ***"), std::string::npos);
      EXPECT_EQ(s.dir.read("telvaro.def"), *c.defaults) << c.what;
      EXPECT_EQ(namesIn(s.dir.path()), (std::set<std::string>{"telvaro.def"})) << c.what;
    } else {
      EXPECT_TRUE(namesIn(s.dir.path()).empty()) << c.what;
    }
  }
}

// A FIFO never blocks start-up: telvaro.def reads as a damaged file and telvaro.key as a
// foreign one, and each is replaced by a regular file.
TEST(StartUp, DataFilesThatAreNoFilesAreReplaced) {
  struct Case {
    const char* name;
    bool message;
    std::string (*expected)();
  };
  const Case cases[] = {
      {"telvaro.def", true, [] { return formatDefaultsFile(builtInDefaults()); }},
      {"telvaro.key", false, initialKeyFile},
  };
  for (const Case& c : cases) {
    Scenario s;
    ASSERT_EQ(::mkfifo((s.dir / c.name).c_str(), 0600), 0);
    std::string row20;
    s.at(6, [&] { row20 = s.row(20); });
    s.type(10, " ");
    s.run();
    EXPECT_EQ(row20, c.message ? "*** Re-initializing Default File ***" : "") << c.name;
    EXPECT_TRUE(fs::is_regular_file(s.dir / c.name)) << c.name;
    EXPECT_EQ(s.dir.read(c.name), c.expected()) << c.name;
    EXPECT_EQ(s.line.written(), "F 3\r") << c.name;
  }
}

TEST(StartUp, TemporariesOfKilledRunsAreRemoved) {
  Scenario s;
  // Beyond any process number the system hands out: that writer is gone.
  const std::string stale = ".telvaro.def.~4194399.0";
  const std::string running = ".telvaro.def.~" + std::to_string(::getppid()) + ".3";
  // Killed, but its parent has not reaped it yet: it writes nothing any more.
  OtherProcess killed;
  killed.killUnreaped();
  const std::string zombie = ".telvaro.key.~" + std::to_string(killed.pid()) + ".0";
  for (const std::string& name : {stale, zombie, running, std::string(".hidden"),
                                  std::string("notes.~12.txt"), std::string(".x.~99.z")})
    s.dir.write(name, "x");
  s.startTerminal();
  s.run();
  const std::set<std::string> names = namesIn(s.dir.path());
  EXPECT_FALSE(names.count(stale));
  EXPECT_FALSE(names.count(zombie));
  for (const std::string& kept :
       {running, std::string(".hidden"), std::string("notes.~12.txt"), std::string(".x.~99.z")})
    EXPECT_TRUE(names.count(kept)) << kept;
}

// Out of file handles while loading the defaults: none to write telvaro.def with. After
// the key the defaults are loaded again (and created), and start-up goes on.
TEST(StartUpOutOfFileHandles, BeforeTheFunctionKeysStartUpLoadsTheDefaultsAgain) {
  Scenario s;
  std::optional<OpenFileLimit> noHandles(std::in_place);
  ASSERT_TRUE(noHandles->active());
  std::string during;
  s.at(15, [&] {
    during = s.screenText();
    noHandles.reset();
  });
  s.type(20, " ");  // answers "Correct and hit any key"
  s.type(30, " ");  // the key wait under the notice
  s.run();
  EXPECT_NE(during.find("*** Can't read/write file in the default drive.\n"
                        "Correct and hit any key to resume.."),
            std::string::npos)
      << during;
  EXPECT_EQ(during.find("Hit any key to continue"), std::string::npos) << "still loading the defaults";
  EXPECT_EQ(s.dir.read("telvaro.def"), formatDefaultsFile(builtInDefaults()));
  EXPECT_EQ(s.dir.read("telvaro.key"), initialKeyFile());
  EXPECT_EQ(s.row(1).substr(0, 14), proceedText);
  EXPECT_EQ(s.line.written(), "F 3\r");
}

// Out of file handles at the function keys: none to create telvaro.key with. After the
// key the screen is cleared and start-up loads the function keys again: the key file is
// created, the line opened and the format command sent.
TEST(StartUpOutOfFileHandles, AtTheFunctionKeysStartUpLoadsThemAgain) {
  Scenario s;
  s.writeDefaults({});
  std::optional<OpenFileLimit> noHandles;
  s.at(3, [&] { noHandles.emplace(); });  // the defaults are read by now
  std::string during;
  s.at(15, [&] {
    during = s.screenText();
    noHandles.reset();
  });
  s.type(5, " ");
  s.type(20, " ");
  s.run();
  EXPECT_NE(during.find("*** Can't read/write file in the default drive.\n"
                        "Correct and hit any key to resume.."),
            std::string::npos)
      << during;
  EXPECT_NE(during.find("MAKE SURE THAT YOUR MODEM IS ON"), std::string::npos);
  EXPECT_EQ(s.row(1), proceedText) << "the title box is gone";
  EXPECT_EQ(s.row(3), "");
  EXPECT_EQ(s.dir.read("telvaro.key"), initialKeyFile());
  EXPECT_EQ(s.line.written(), "F 3\r");
  EXPECT_EQ(s.line.opens(), 1);
}

}  // namespace
}  // namespace telvaro::test

// The defaults-file operations on a program with fake devices and a real temporary
// working directory.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "program/program.h"
#include "platform/disk.h"
#include "platform/failure.h"
#include "settings/settings.h"
#include "support/fake_serial.h"
#include "support/fakes.h"
#include "support/file_size_limit.h"
#include "support/scenario.h"

namespace telvaro {
namespace {

namespace fs = std::filesystem;

class DefaultsProgram : public ::testing::Test {
 protected:
  // The stream is a temporary, closed at the end of the statement, so the contents are on disk
  // before the code under test opens the file. Binary mode keeps CR LF and 0x1A as given.
  void putFile(const std::string& contents) {
    std::ofstream(root / "telvaro.def", std::ios::binary) << contents;
  }
  // A file that cannot be opened gives an empty string, the same as an empty file.
  std::string fileContents() {
    std::ifstream in(root / "telvaro.def", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int beeps() const { return s.beeps(); }
  bool showsReinitializing() const {
    return s.screenText().find("*** Re-initializing Default File ***") != std::string::npos;
  }

  // Must stay ahead of the references below: members are initialised in the order of declaration,
  // and these bind to parts of the scenario.
  test::Scenario s;
  const fs::path& root = s.dir.path();
  test::FakePrinters& printers = s.printers;
  Program& program = s.program;
};

// The trap at start-up when the file cannot be opened: the built-in table, silently.
TEST_F(DefaultsProgram, MissingFileIsCreatedSilently) {
  s.startTerminal();
  s.run();
  EXPECT_EQ(fileContents(), formatDefaultsFile(builtInDefaults()));
  EXPECT_EQ(beeps(), 0);
  EXPECT_FALSE(showsReinitializing());
  // Put together from the table: port COM1:, then speed, parity, data bits and stop bits as
  // 300,E,7,1, then the Comm. init. text ,CS,DS.
  EXPECT_EQ(program.settings.openString, "COM1:300,E,7,1,CS,DS");
}

// Foreign markers are re-initialised by loadDefaults; files that end early (an empty one
// included) fail as unreadable, and the trap has start-up re-initialise them.
TEST(DefaultsAtStartUp, DamagedFileIsReinitialisedWithTheMessage) {
  std::string withOtherMarker = formatDefaultsFile(builtInDefaults());
  // Swaps the ten characters behind the opening quote for ten others, so the first marker is wrong
  // while the closing one and all settings stay intact.
  withOtherMarker.replace(1, 10, "INITIALII2");
  std::string with28 = formatDefaultsFile(builtInDefaults());
  // Takes out the whole line of setting 29, so the closing marker stands where that setting's
  // label is due and the input ends before a value for it.
  with28.erase(with28.find("\"C/R subst."), std::string("\"C/R subst.\",\"}\"\r\n").size());
  for (const std::string& damaged : {std::string(), withOtherMarker, with28}) {
    // A new scenario for each file, since the beeps and the bytes on the line are counted from its
    // start.
    test::Scenario s;
    s.dir.write("telvaro.def", damaged);
    std::string row20;
    // Row 20 is copied at 6, before the blank typed at 10 lets the program go on and the screen
    // change.
    s.at(6, [&] { row20 = s.row(20); });
    s.type(10, " ");
    s.run();
    EXPECT_EQ(s.beeps(), 1);
    EXPECT_EQ(row20, "*** Re-initializing Default File ***");
    EXPECT_EQ(s.dir.read("telvaro.def"), formatDefaultsFile(builtInDefaults()));
    EXPECT_EQ(s.program.settings.openString, "COM1:300,E,7,1,CS,DS");
    EXPECT_EQ(s.line.written(), "F 3\r");
  }
}

// Opening and reading telvaro.def fail at sites of their own, so that the trap tells
// a missing file (silent) from an unreadable one (the message).
TEST_F(DefaultsProgram, OpeningAndReadingFailAtTheirOwnSites) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    int code;
    Site site;
  };
  const Case cases[] = {
      {"missing", [] {}, code::fileNotFound, Site::DefaultsOpen},
      {"a directory", [&] { fs::create_directory(root / "telvaro.def"); }, code::fileNotFound,
       Site::DefaultsOpen},
      {"empty", [&] { putFile(""); }, code::inputPastEnd, Site::DefaultsRead},
      {"cut after the first setting",
       [&] { putFile(formatDefaultsFile(builtInDefaults()).substr(0, 40)); }, code::inputPastEnd,
       Site::DefaultsRead},
  };
  for (const Case& c : cases) {
    std::error_code ignored;
    // Clears what the case before left, a directory included. The error_code overload reports
    // trouble without throwing, so a file that is not there does no harm.
    fs::remove_all(root / "telvaro.def", ignored);
    c.prepare();
    try {
      loadDefaults(program);
      // Reached only when loadDefaults returns normally. It records a failure without leaving the
      // loop, so the remaining cases still run.
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code, c.code) << c.what;
      EXPECT_EQ(failure.site, c.site) << c.what;
    }
  }
}

TEST_F(DefaultsProgram, GoodFileIsAppliedAndLeftAsItIs) {
  DefaultsTable table = builtInDefaults();
  table.value[setting::baudRate] = "1200";
  // Lower case on purpose: the table in memory must end up with "Y" while the file keeps "y",
  // which shows that loading does not write the file back.
  table.value[setting::echo] = "y";
  const std::string stored = formatDefaultsFile(table);
  putFile(stored);
  loadDefaults(program);
  EXPECT_EQ(program.settings.openString, "COM1:1200,E,7,1,CS,DS");
  EXPECT_TRUE(program.settings.echoOn);
  EXPECT_EQ(program.defaults.value[setting::echo], "Y");
  EXPECT_EQ(fileContents(), stored);
  EXPECT_EQ(beeps(), 0);
}

TEST_F(DefaultsProgram, SaveWritesTheTableAsStoredAndKeepsItEqualToTheFile) {
  program.defaults = builtInDefaults();
  program.defaults.value[setting::modemCommand] = "AT\"Z\"";
  program.defaults.value[setting::echo] = "y";
  saveDefaults(program);
  DefaultsTable expected = builtInDefaults();
  expected.value[setting::modemCommand] = "ATZ";
  expected.value[setting::echo] = "y";  // written as typed, normalised when applied
  EXPECT_EQ(fileContents(), formatDefaultsFile(expected));
  // The setting in force lacks the quotes too, so the program runs with the value that a later
  // load of the file would give.
  EXPECT_EQ(program.settings.modemCommand, "ATZ");
  EXPECT_TRUE(program.settings.echoOn);
}

TEST_F(DefaultsProgram, FailedSaveReachesTheTrapWithTheSettingsStillInForce) {
  putFile("old");
  program.defaults = builtInDefaults();
  // Stands in for a full disk: the formatted table is longer than 100 bytes, so writing it cannot
  // finish.
  test::FileSizeLimit limit(100);
  try {
    saveDefaults(program);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, code::diskFull);
    // The caller's scope names the place (start-up or the defaults editor).
    EXPECT_EQ(failure.site, Site::None);
  }
  // The old contents survive whole, so the failed write must not have truncated or partly replaced
  // the file.
  EXPECT_EQ(fileContents(), "old");
  EXPECT_EQ(program.settings.openString, "COM1:300,E,7,1,CS,DS");
}

}  // namespace
}  // namespace telvaro

// telvaro.dir and telvaro.bak under a kill at every system call of Alt-D's writes: each
// file is as before or as after the record, the rebuild or the clearing, never between.
#include <gtest/gtest.h>

#include "dialing/directory_fixture.h"
#include "fkeys/fkeys.h"
#include "support/kill_points.h"

namespace telvaro::test {
namespace {

const std::vector<std::string> directoryFiles = {"telvaro.dir", "telvaro.bak"};

// Alt-D at tick 5 and `keys` after it, with every system call from tick 4 on a kill
// point. The defaults and the key file are there already, so start-up writes nothing.
std::vector<FileStates> killedAtDirectory(const std::optional<std::string>& directory,
                                          const std::string& keys) {
  return filesAfterEachKill(
      [&](Scenario& s) {
        s.writeDefaults({});
        s.dir.write("telvaro.key", initialKeyFile());
        if (directory) s.dir.write("telvaro.dir", *directory);
        s.dir.write("telvaro.bak", "an older backup");
        s.startTerminal();
        s.at(4, KillPoints::startCounting);
        atDirectory(s, 5, keys);
      },
      directoryFiles);
}

const std::string confirmEveryField = "New name\r\r\r\r\r\r\r\r";

TEST(DirectoryKill, EachWriteIsWholeOrAbsent) {
  struct Case {
    const char* what;
    std::optional<std::string> directory;
    std::string keys;
  } cases[] = {
      {"an entry of a whole file", directoryWith({{3, {"Three", "333"}}}),
       "R\r3\r" + confirmEveryField + "X\r"},
      {"an entry past the end of a short file",
       directoryWith({{1, {"One", "111"}}}).substr(0, 6 * 128 + 50),
       "R\r12\r" + confirmEveryField + "X\r"},
      {"the dial command", directoryWith({}), "R\rM\rATDP\rX\r"},
      {"clearing a range", directoryWith({{5, {"Five", "5"}}, {9, {"Nine", "9"}}}, "", "7"),
       "R\rC\r5\r40\ry\rX\r"},
      {"clearing a short file", directoryWith({}).substr(0, 10 * 128), "R\rC\r3\r20\ry\rX\r"},
      {"a new file", std::nullopt, "X\r"},
      {"a foreign file kept aside", std::string(70000, 'f'), "X\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectBeforeOrAfter(killedAtDirectory(c.directory, c.keys));
  }
}

}  // namespace
}  // namespace telvaro::test

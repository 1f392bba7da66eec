// telvaro.key under a kill at every system call of Alt-K's revision: the file is as
// before, as rebuilt from the keys in memory, or as after the key, never between.
#include <gtest/gtest.h>

#include <filesystem>

#include "fkeys/fkeys.h"
#include "support/kill_points.h"
#include "support/scenario.h"

namespace telvaro::test {
namespace {

std::string keyFileWith(std::initializer_list<std::pair<int, std::string>> keys) {
  FunctionKeyTable table;
  for (const auto& [index, text] : keys) table.text[index] = text;
  return keyFileOf(table);
}

TEST(KeyFileKill, EachRevisionIsWholeOrAbsent) {
  const std::string loaded = keyFileWith({{1, "ATZ\r"}, {5, "five"}});
  const std::string revised = keyFileWith({{1, "ATZ\r"}, {2, "two"}, {5, "five"}});
  struct Case {
    const char* what;
    std::optional<std::string> atRevision;  // what telvaro.key holds by then
  } cases[] = {
      {"the key's record", loaded},
      {"a key file gone since start-up", std::nullopt},
      {"a key file replaced by another program", std::string(3000, 'k')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto runs = filesAfterEachKill(
        [&](Scenario& s) {
          s.writeDefaults({});
          s.dir.write("telvaro.key", loaded);
          s.startTerminal();
          s.at(3, [&] {
            if (c.atRevision)
              s.dir.write("telvaro.key", *c.atRevision);
            else
              std::filesystem::remove(s.dir / "telvaro.key");
          });
          s.at(4, KillPoints::startCounting);
          s.press(5, key::altK);
          s.type(6, "R");
          s.press(7, key::f2);
          s.type(8, "two\rX");
        },
        {"telvaro.key"});
    EXPECT_EQ(runs.back().at("telvaro.key"), revised);
    // "R" rebuilds a file that is not whole from the keys in memory, before a key is chosen.
    expectBeforeOrAfter(runs, {{"telvaro.key", {loaded}}});
  }
}

}  // namespace
}  // namespace telvaro::test

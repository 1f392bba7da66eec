// Kills at every moment that matters to the files: a child process runs an operation
// under ptrace and is killed with SIGKILL just before its n-th system call that can change
// a file (a write, an open, a rename, an unlink, a truncation...), for n = 1, 2, ...
// until a run gets through. The files hold the same between two such calls, so checking
// them after each kill covers every point of the operation.
//
//   for (KillPoints kills; kills.next();) {
//     Scenario s;                           // the files as they are before, set up anew
//     s.at(20, KillPoints::startCounting);  // the save comes after tick 20
//     kills.run([&] { s.run(); });          // in a child, killed at the point
//     check(s.dir);                         // before or after, never in between
//   }
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace telvaro::test {

class Scenario;

class KillPoints {
 public:
  // True for the first run and after each run that was killed; false once a run got
  // through without meeting its point (or after a run went wrong: that is a test failure).
  bool next();
  // Runs `body` in a child; its system calls count from its call of startCounting() on.
  // True when the child was killed.
  bool run(const std::function<void()>& body);
  // The n of the last run: killed just before its n-th counted call.
  int point() const { return point_; }
  // Points at which a run was killed.
  int kills() const { return kills_; }

  // In the child: where the counting starts. What comes before (the set-up of a long
  // scenario) runs once per run, untraced, instead of costing a run per system call.
  static void startCounting();

 private:
  int point_ = 0;
  int kills_ = 0;
  bool more_ = true;
};

// The watched files of a folder by name; none for a file that is missing.
using FileStates = std::map<std::string, std::optional<std::string>>;
FileStates filesIn(const std::filesystem::path& folder, const std::vector<std::string>& watched);

// The scenario that `script` sets up (it calls startCounting() at a tick before the save),
// run once per kill point. Returns the watched files after each run, the last run being
// the one that got through. Each killed run's files are taken twice, as the kill left
// them and after the next start's clean-up, which must leave nothing of the killed run
// behind (no hidden file).
std::vector<FileStates> filesAfterEachKill(const std::function<void(Scenario&)>& script,
                                           const std::vector<std::string>& watched);

// Every file of every run as before (the first run's) or as after (the last run's), or
// one of the `between` states named for a file (the result of an earlier step of the
// same command); and something changed.
void expectBeforeOrAfter(const std::vector<FileStates>& runs,
                         const std::map<std::string, std::vector<std::string>>& between = {});

}  // namespace telvaro::test

/*
 * Repeats an operation in forked children, killing each one call later than the last, and compares
 * the files left behind. The child stops itself once so that the parent can set its trace options,
 * then raises SIGUSR1 and installs a seccomp filter when counting is to start. From there each
 * filtered call stops the child, and the parent either resumes it or kills it. The parent judges
 * by the files on disk, since the child's changes in memory are lost to it.
 */
#include "support/kill_points.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "platform/disk.h"
#include "support/file_text.h"
#include "support/scenario.h"

namespace telvaro::test {

namespace {

// Set in the child only: startCounting() outside a run does nothing.
bool inTracedChild = false;

// So many calls mean the operation never ends; no test has anywhere near as many.
constexpr int pointLimit = 20000;
// A child that has not ended by then hangs: SIGALRM ends it, and the run fails.
constexpr unsigned childSeconds = 30;

// The system calls that can change what a file or a folder holds.
constexpr long changingCalls[] = {
    SYS_write,     SYS_pwrite64, SYS_writev,    SYS_pwritev,   SYS_openat, SYS_renameat,
    SYS_unlinkat,  SYS_truncate, SYS_ftruncate, SYS_fallocate, SYS_linkat, SYS_symlinkat,
    SYS_mkdirat,   SYS_fchmod,   SYS_fchmodat,  SYS_sendfile,  SYS_splice, SYS_copy_file_range,
#ifdef SYS_pwritev2
    SYS_pwritev2,
#endif
#ifdef SYS_renameat2
    SYS_renameat2,
#endif
#ifdef SYS_openat2
    SYS_openat2,
#endif
#ifdef SYS_open
    SYS_open,      SYS_creat,    SYS_rename,    SYS_unlink,    SYS_link,   SYS_symlink,
    SYS_mkdir,     SYS_rmdir,    SYS_chmod,
#endif
};

// From here on the child stops for its tracer before each of those calls.
void stopBeforeChangingCalls() {
  std::vector<sock_filter> program;
  program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  const std::size_t count = std::size(changingCalls);
  // A match jumps over the remaining compares and the ALLOW to the TRACE at the end. With 3 calls
  // the compares are instructions 1 to 3, ALLOW is 4 and TRACE 5: for i = 0 the jump counts from
  // instruction 2, and 2 + 3 = 5. The offset is a byte, so the table can hold at most 255 calls.
  for (std::size_t i = 0; i < count; ++i)
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(changingCalls[i]),
                               static_cast<__u8>(count - i), 0));
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
  sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  // Without no_new_privs the kernel refuses a filter from an unprivileged process.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
    ::_exit(4);
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

[[noreturn]] void runChild(const std::function<void()>& body) {
  inTracedChild = true;
  // The SIGSTOP that follows gives the parent a stop in which to set PTRACE_O_TRACESECCOMP. That
  // has to happen before the filter is in place: without the option a traced call fails with
  // ENOSYS instead of stopping.
  if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(2);
  ::raise(SIGSTOP);
  ::alarm(childSeconds);
  // An exception must not unwind into the copy of the test runner that fork made, and _exit leaves
  // out its exit handlers and buffered output.
  try {
    body();
  } catch (...) {
    ::_exit(3);
  }
  ::_exit(0);
}

bool isCountedStop(int status) {
  return WIFSTOPPED(status) && (status >> 8) == (SIGTRAP | (PTRACE_EVENT_SECCOMP << 8));
}

}  // namespace

void KillPoints::startCounting() {
  // In the test process itself nobody intercepts SIGUSR1, whose default action ends the process.
  if (!inTracedChild) return;
  ::raise(SIGUSR1);
  stopBeforeChangingCalls();
}

bool KillPoints::next() {
  if (more_ && point_ >= pointLimit) {
    ADD_FAILURE() << "more than " << pointLimit << " system calls: the operation never ends";
    more_ = false;
  }
  return more_;
}

bool KillPoints::run(const std::function<void()>& body) {
  ++point_;
  const pid_t pid = ::fork();
  if (pid == 0) runChild(body);
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    more_ = false;
    return false;
  }
  int status = waitFor(pid);
  if (!WIFSTOPPED(status) ||
      ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESECCOMP | PTRACE_O_EXITKILL) != 0) {
    ADD_FAILURE() << "the child cannot be traced";
    ::kill(pid, SIGKILL);
    waitFor(pid);
    more_ = false;
    return false;
  }
  bool counting = false;
  int calls = 0, pass = 0;
  for (;;) {
    ::ptrace(PTRACE_CONT, pid, nullptr, pass);
    // Cleared on each round so that a signal is delivered once; the first round starts at 0, which
    // swallows the child's SIGSTOP.
    pass = 0;
    status = waitFor(pid);
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (isCountedStop(status)) {
      // The stop comes before the call takes effect. With point_ = 3, calls 1 and 2 are let
      // through and the child dies with the third not done.
      if (++calls < point_) continue;
      ::kill(pid, SIGKILL);
      waitFor(pid);
      ++kills_;
      return true;
    }
    const int signal = WSTOPSIG(status);
    if (signal == SIGUSR1)
      counting = true;
    else
      pass = signal;  // the child's own signals go on to it
  }
  // The child ended before reaching its point, so later points would not be met either. An
  // operation of 5 counted calls is killed in runs 1 to 5 and gets through in run 6.
  more_ = false;
  if (!counting) ADD_FAILURE() << "the child never called startCounting()";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    ADD_FAILURE() << "the child ended badly: status " << status;
  return false;
}

FileStates filesIn(const std::filesystem::path& folder, const std::vector<std::string>& watched) {
  FileStates files;
  for (const std::string& name : watched) {
    // The entry is made even when the file is missing, so a missing file differs from an empty one
    // and every map has the same keys, which expectBeforeOrAfter() relies on in its at() calls.
    std::optional<std::string>& state = files[name];
    if (std::filesystem::exists(folder / name)) state = fileText(folder / name);
  }
  return files;
}

std::vector<FileStates> filesAfterEachKill(const std::function<void(Scenario&)>& script,
                                           const std::vector<std::string>& watched) {
  std::vector<FileStates> runs;
  for (KillPoints kills; kills.next();) {
    Scenario s;
    script(s);
    const bool killed = kills.run([&] { s.run(); });
    runs.push_back(filesIn(s.dir.path(), watched));
    if (!killed) break;
    s.disk.cleanUpAfterKilledRuns();
    runs.push_back(filesIn(s.dir.path(), watched));
    for (const auto& entry : std::filesystem::directory_iterator(s.dir.path()))
      EXPECT_NE(entry.path().filename().string()[0], '.')
          << entry.path().filename() << " left at point " << kills.point();
  }
  return runs;
}

void expectBeforeOrAfter(const std::vector<FileStates>& runs,
                         const std::map<std::string, std::vector<std::string>>& between) {
  // One kill gives two entries and the final run one, hence 3. The first entry can stand for
  // "before" because that child died ahead of its first counted call.
  ASSERT_GE(runs.size(), 3u) << "no kill";
  const FileStates &before = runs.front(), &after = runs.back();
  EXPECT_NE(before, after) << "the save changed nothing";
  for (const auto& file : before) {
    const std::string& name = file.first;
    auto allowed = [&](const std::optional<std::string>& state) {
      if (state == before.at(name) || state == after.at(name)) return true;
      const auto named = between.find(name);
      return named != between.end() && state &&
             std::find(named->second.begin(), named->second.end(), *state) != named->second.end();
    };
    int torn = 0, first = -1;
    // The count goes up just for states not allowed, and the first of them sets the index. It
    // counts entries, two to a kill: index 4 is what the third kill left, index 5 the same after
    // clean-up.
    for (std::size_t run = 0; run < runs.size(); ++run)
      if (!allowed(runs[run].at(name)) && torn++ == 0) first = static_cast<int>(run);
    if (torn == 0) continue;
    const std::optional<std::string>& state = runs[static_cast<std::size_t>(first)].at(name);
    const std::optional<std::string>& last = after.at(name);
    std::string where;
    if (state && last) {
      // Stops at the end of the shorter one: "abc" against "abcdef" gives byte 3, with nothing
      // left on one side and "def" on the other.
      const auto differ = std::mismatch(state->begin(), state->end(), last->begin(), last->end());
      const auto at = static_cast<std::size_t>(differ.first - state->begin());
      where = ", from byte " + std::to_string(at) + " \"" + state->substr(at, 40) +
              "\" where after has \"" + last->substr(std::min(at, last->size()), 40) + "\"";
    }
    ADD_FAILURE() << name << " is neither as before nor as after in " << torn << " of "
                  << runs.size() << " runs, first in run " << first << ": "
                  << (state ? std::to_string(state->size()) + " bytes" : "missing") << where;
  }
}

}  // namespace telvaro::test

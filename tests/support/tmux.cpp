/*
 * Drives a tmux server of its own through the tmux command line. Each operation builds an argument
 * list, runs a tmux client as a child process and reads what it prints; the shared socket name
 * leads every call to the same server. start() comes first, since it makes the session that keys,
 * captures and resizing act on. Exit statuses are not handed up, so a failed command shows as
 * missing output. The waits capture the pane repeatedly until the text is there or the time is up.
 */
#include "support/tmux.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <thread>

namespace telvaro::test {

namespace {

// Runs argv without a shell and returns its standard output; bounded to ten seconds.
std::string runProgram(const std::vector<std::string>& argv) {
  int out[2];
  if (::pipe(out) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::setenv("LC_ALL", "C.UTF-8", 1);  // tmux counts and writes glyphs as UTF-8
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execvp finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  // One deadline for the whole run, not for each read, so a child that keeps printing is bounded
  // too.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    pollfd in{out[0], POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(&in, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    // 0 is the end of the output, which comes only when no process holds the write end any more;
    // that is why the parent closes its own copy before reading.
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (pid > 0) {
    int status = 0;
    // A child still running here is killed, and the second wait reaps it so that no zombie stays.
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
  return text;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  // A final newline adds no empty row: "a\nb\n" gives two rows, and empty text gives none.
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

}  // namespace

Tmux::Tmux(int width, int height) : width_(width), height_(height) {
  static std::atomic<int> counter{0};
  // The PID separates test processes running side by side, the counter the objects within one
  // process.
  socket_ = "telvaro-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

Tmux::~Tmux() {
  run({"kill-server"});
}

std::string Tmux::run(std::vector<std::string> arguments) {
  // -L selects this object's server and the empty configuration keeps the user's own settings out.
  // Both must stand before the tmux command.
  arguments.insert(arguments.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
  return runProgram(arguments);
}

bool Tmux::start(const std::string& command, const std::filesystem::path& directory,
                 const std::vector<std::string>& environment) {
  std::vector<std::string> args{
      "new-session",     "-d", "-x", std::to_string(width_), "-y", std::to_string(height_), "-c",
      directory.string()};
  for (const std::string& entry : {std::string("LANG=C.UTF-8"), std::string("LC_ALL=C.UTF-8")})
    args.insert(args.end(), {"-e", entry});
  for (const std::string& entry : environment) args.insert(args.end(), {"-e", entry});
  args.push_back(command);
  run(args);
  // Keep the window at its size whatever clients come and go.
  run({"set-option", "-g", "window-size", "manual"});
  // Success is judged by asking for the pane's PID: without a running session there is no answer,
  // so a command that ended at once also counts as not started.
  return !paneFormat("#{pane_pid}").empty();
}

void Tmux::sendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args{"send-keys"};
  args.insert(args.end(), keys.begin(), keys.end());
  run(args);
}

void Tmux::sendText(std::string_view text) {
  // With -l the text is typed as it stands: "Enter" becomes five letters here, but the key in
  // sendKeys.
  run({"send-keys", "-l", std::string(text)});
}

std::vector<std::string> Tmux::capture(bool escapes) {
  std::vector<std::string> args{"capture-pane", "-p"};
  if (escapes) args.push_back("-e");
  std::vector<std::string> rows = lines(run(args));
  // Always height_ rows, padded with empty ones even when tmux gave no output, so callers can
  // index any row of the window.
  rows.resize(static_cast<std::size_t>(height_));
  return rows;
}

std::string Tmux::screen() {
  std::string text;
  for (const std::string& row : capture()) text += row + "\n";
  return text;
}

std::string Tmux::row(int row) {
  std::vector<std::string> rows = capture();
  // Rows count from 1; one outside the window reads as empty.
  return row >= 1 && row <= static_cast<int>(rows.size()) ? rows[row - 1] : std::string();
}

bool Tmux::waitFor(std::string_view text, std::chrono::milliseconds limit) {
  return waitForRow(0, text, limit);
}

// Row 0 means any row, and the text must lie within a single row. The deadline is checked after
// the look, so even a limit of zero looks once.
bool Tmux::waitForRow(int row, std::string_view text, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::vector<std::string> rows = capture();
    for (int r = 1; r <= static_cast<int>(rows.size()); ++r)
      if ((row == 0 || row == r) && rows[r - 1].find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool Tmux::waitForRowToRead(int row, std::string_view text, std::chrono::milliseconds limit) {
  // The whole row must equal the text, where waitForRow is content with finding it inside.
  return eventually([&] { return this->row(row) == text; }, limit);
}

std::string Tmux::paneFormat(const std::string& format) {
  std::string text = run({"display-message", "-p", format});
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void Tmux::resize(int width, int height) {
  // capture() sizes its result by height_, so the new size has to be kept here as well as given to
  // tmux.
  width_ = width;
  height_ = height;
  run({"resize-window", "-x", std::to_string(width), "-y", std::to_string(height)});
}

}  // namespace telvaro::test

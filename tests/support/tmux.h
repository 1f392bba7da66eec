// A private tmux server for tests of the real binary: a detached session of a fixed size
// on a socket of its own, keys sent by name or as literal text, and the pane read back as
// rows (1 to height, as the user sees them). Every wait is bounded; the server is killed
// when the object goes.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/wait.h"

namespace telvaro::test {

class Tmux {
 public:
  Tmux(int width = 80, int height = 25);
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Starts the session running `command` (through sh -c) in `directory`, with
  // NAME=VALUE `environment` entries added; false when tmux would not start.
  bool start(const std::string& command, const std::filesystem::path& directory,
             const std::vector<std::string>& environment = {});

  // Keys by tmux name ("F1", "M-x", "C-Home", "Enter") or, with sendText, literal text.
  void sendKeys(const std::vector<std::string>& keys);
  void sendText(std::string_view text);

  // The pane's rows; with `escapes` including the colour sequences.
  std::vector<std::string> capture(bool escapes = false);
  std::string row(int row);
  // Every row, one line each, for a failure's message.
  std::string screen();
  // Waits until some row (or the given row) contains `text`.
  bool waitFor(std::string_view text, std::chrono::milliseconds limit = patience);
  bool waitForRow(int row, std::string_view text, std::chrono::milliseconds limit = patience);
  // Waits until `row` reads exactly `text`.
  bool waitForRowToRead(int row, std::string_view text,
                        std::chrono::milliseconds limit = patience);

  // A tmux format of the pane, e.g. "#{pane_title}", "#{pane_pid}", "#{alternate_on}".
  std::string paneFormat(const std::string& format);
  void resize(int width, int height);
  // The output of a tmux command on this server.
  std::string run(std::vector<std::string> arguments);

 private:
  std::string socket_;
  int width_, height_;
  bool started_ = false;
};

}  // namespace telvaro::test

// Shows the PC key value of every key typed, one per row, through the program's own
// console: for checking a terminal's keys by hand, and for the tests that send each key
// through tmux. "0:59" is an extended key (F1), "65" an ordinary one ("A"). Ctrl-L clears
// the screen; three Escape keys in a row end it.
#include <cstdio>
#include <string>

#include "platform/host/host_console.h"
#include "platform/linux_clock.h"
#include "platform/screen/screen.h"

int main() {
  using namespace telvaro;
  HostConsole console;
  LinuxClock clock(console.inputFd(), console.signalFd());
  Screen screen;
  screen.showCursor(true);
  auto show = [&](const std::string& text) {
    for (char c : text) screen.write(static_cast<std::uint8_t>(c));
    screen.write('\r');
    console.present(screen);
  };
  show("key view: type keys; three Escape keys end it");
  for (int escapes = 0; escapes < 3;) {
    KeyValue key = console.poll();
    if (key.empty()) {
      console.present(screen);  // follows a resized window
      clock.idle(nullptr, console.dueMillis());
      continue;
    }
    escapes = key == "\x1b" ? escapes + 1 : 0;
    if (key == "\f") {
      screen.clear();
      show("clear");
      continue;
    }
    auto code = [](char c) { return std::to_string(static_cast<unsigned char>(c)); };
    show(key.size() == 2 ? "0:" + code(key[1]) : code(key[0]));
  }
  return 0;
}

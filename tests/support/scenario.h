// The whole program on fakes: scripted keys and a scripted remote on a virtual clock, a
// real temporary working directory, and the screen, the line and the files to assert on.
//
//   Scenario s;
//   s.startTerminal();                 // a key at the notice screen, then the terminal
//   s.remote(5, "hello\r\n");          // the remote sends at tick 5
//   s.type(10, "AT\r");                // typed at tick 10
//   s.run();
//   EXPECT_EQ(s.row(2), "hello");
//   EXPECT_EQ(s.line.written(), "F 3\rAT\r");
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "program/program.h"
#include "platform/disk.h"
#include "platform/pc_keys.h"
#include "support/fake_serial.h"
#include "support/fakes.h"

namespace telvaro::test {

// A fresh temporary directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  void write(std::string_view name, std::string_view contents) const;
  std::string read(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// Extended key values.
KeyValue extended(int code);

class Scenario {
 public:
  Scenario();

  // Keys, typed one poll apart from `tick` on (each character one key).
  void type(double tick, std::string_view text);
  void key(double tick, KeyValue key);
  // An extended key by its name: press(5, key::altR).
  void press(double tick, int extendedCode) { key(tick, extended(extendedCode)); }
  // Bytes from the remote into the receive queue at `tick`.
  void remote(double tick, std::string_view bytes);
  // A remote that sends `data` in chunks from `tick` on, stopping while the program's
  // XOFF is in force and going on after its XON, as a well-behaved host does.
  void remoteHonouringXoff(double tick, std::string data, std::size_t chunk = 64,
                           double every = 0.2);
  // Anything else at a tick (a look at the screen midway, a device failure).
  void at(double tick, std::function<void()> event) { clock.at(tick, std::move(event)); }
  // The scenario goes on at least until `tick`, so that a wait on the line (which ends
  // the scenario when nothing is left to happen) can time out on the virtual clock.
  void until(double tick) {
    at(tick, [] {});
  }

  // Applies the built-in defaults without starting the program, for calling operations
  // directly.
  void useBuiltInDefaults();

  // Printout on at `tick`, as if switched on, without the command's screen lines.
  void printoutOnAt(double tick);

  // Skips the notice screen with a key at tick 0. The terminal starts at about tick 1.
  void startTerminal() { type(0, " "); }

  // Runs the program until it ends or waits with nothing left to happen. Returns the
  // exit status, or -1 when the program was still running.
  int run();

  // dosdevices/<device> in the working directory, leading to `target` ("b:" to a folder
  // for a drive, to a plain file for a drive that is not ready).
  void bind(std::string_view device, const std::filesystem::path& target);

  // A telvaro.def of the built-in table with some values changed.
  void writeDefaults(std::initializer_list<std::pair<int, std::string_view>> changes);

  // Row text with trailing blanks removed (code page 437 bytes).
  std::string row(int r) const;
  // The left half of a row, where the terminal's text goes while the title box of
  // start-up stays on the right.
  std::string left(int r) const;
  // Every byte sent after start-up's modem set-up ("F 3" and a carriage return).
  std::string sentAfterSetup() const;
  std::string screenText() const;  // all 25 rows, each trimmed, joined with '\n'
  // The first row that starts with `text`, 0 when none does.
  int rowStarting(std::string_view text) const;
  // Tones of 800 Hz so far (beeps and bells).
  int beeps() const;
  bool ended() const { return ended_; }

  TempDir dir;
  FakeClock clock;
  FakeKeyboard keyboard;
  FakeDisplay display;
  FakeTone tone;
  FakeSerialDevice line{clock};
  FakeSerialPorts ports{line};
  FakePrinters printers;
  Disk disk;
  Platform platform;
  Program program;

 private:
  bool ended_ = false;
};

}  // namespace telvaro::test

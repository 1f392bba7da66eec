/*
 * Runs the program on fakes and a virtual clock: a test schedules events, then run() plays them
 * out. The calls that take a tick only queue a callback on the clock, so keys, remote bytes and
 * printout changes take effect when the program's time gets there. Files are real and are written
 * at once, in a temporary directory that goes with the object. Afterwards the helpers read the
 * result from the program's screen and from what the fakes recorded.
 */
#include "support/scenario.h"

#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "terminal/startup.h"
#include "settings/settings.h"

namespace telvaro::test {

TempDir::TempDir() {
  std::random_device random;
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("telvaro-test-" + std::to_string(random()));
    // False means the name is taken, so another number is tried; a real error throws and ends the
    // loop.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  // The overload with an error code does not throw on a failed removal, which a destructor must
  // not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(std::string_view name, std::string_view contents) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string TempDir::read(std::string_view name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

KeyValue extended(int code) {
  return extendedKey(code);
}

// Members are built in the order of their declaration, so dir must stay ahead of disk, the fakes
// ahead of platform, and platform ahead of program.
Scenario::Scenario()
    : disk(dir.path()),
      platform{keyboard, display, tone, clock, ports, printers, disk},
      program(platform) {
  // A session log started by Alt-G goes to the scenario's own folder.
  program.bench.logPath = dir.path();
}

void Scenario::key(double tick, KeyValue value) {
  // Keys keep their order: one that is due while earlier ones wait comes after them.
  clock.at(tick, [this, value = std::move(value)] { keyboard.push(value); });
}

void Scenario::type(double tick, std::string_view text) {
  // The small step keeps the order: "AT" typed at 10 is due at 10 and 10.01.
  for (std::size_t i = 0; i < text.size(); ++i)
    key(tick + 0.01 * static_cast<double>(i), KeyValue(1, text[i]));
}

void Scenario::remote(double tick, std::string_view bytes) {
  // The bytes are copied, as the caller's view may be gone when the event runs.
  clock.at(tick, [this, data = std::string(bytes)] { line.deliver(data); });
}

void Scenario::useBuiltInDefaults() {
  program.defaults = builtInDefaults();
  applyDefaults(program);
}

void Scenario::remoteHonouringXoff(double tick, std::string data, std::size_t chunk, double every) {
  struct Stream {
    std::string data;
    std::size_t sent = 0;
    bool stopped = false;
  };
  auto stream = std::make_shared<Stream>();
  stream->data = std::move(data);
  // The last XOFF or XON in a write decides.
  line.onWrite = [stream](std::string_view bytes) {
    for (char c : bytes) {
      if (c == '\x13') stream->stopped = true;
      if (c == '\x11') stream->stopped = false;
    }
  };
  // The function holds a pointer to itself, which keeps it alive between clock events after this
  // method has returned.
  auto next = std::make_shared<std::function<void()>>();
  *next = [this, stream, chunk, every, next] {
    // While stopped it sends nothing but still looks again each `every` ticks. 150 bytes in chunks
    // of 64 go as 64, 64 and 22.
    if (!stream->stopped) {
      std::string_view rest = std::string_view(stream->data).substr(stream->sent, chunk);
      line.deliver(rest);
      stream->sent += rest.size();
    }
    if (stream->sent < stream->data.size()) {
      clock.at(clock.ticks() + every, [next] { (*next)(); });
    } else {
      *next = nullptr;  // ends the self-reference
    }
  };
  clock.at(tick, [next] { (*next)(); });
}

void Scenario::printoutOnAt(double tick) {
  clock.at(tick, [this] {
    program.term.printoutOn = true;
    program.printChannel.printer = printers.open("LPT1:");
  });
}

int Scenario::run() {
  try {
    int status = runProgram(program);
    ended_ = true;
    return status;
  } catch (const ScenarioDone&) {
    return -1;
  }
}

std::string Scenario::row(int r) const {
  std::string text = program.screen.rowText(r);
  // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole text goes.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Scenario::left(int r) const {
  std::string text = row(r).substr(0, 38);
  // Trimmed again, since the cut at 38 columns can leave blanks at the end.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Scenario::sentAfterSetup() const {
  std::string all = line.written();
  auto setup = all.find("F 3\r");
  // 4 is the length of the set-up string; if it was never sent, everything written is returned.
  return setup == std::string::npos ? all : all.substr(setup + 4);
}

void Scenario::bind(std::string_view device, const std::filesystem::path& target) {
  std::filesystem::create_directories(dir / "dosdevices");
  // Throws if the device is already bound, as the link then exists.
  std::filesystem::create_symlink(target, dir / "dosdevices" / device);
}

void Scenario::writeDefaults(std::initializer_list<std::pair<int, std::string_view>> changes) {
  DefaultsTable table = builtInDefaults();
  for (auto [index, value] : changes) table.value[index] = std::string(value);
  dir.write("telvaro.def", formatDefaultsFile(table));
}

std::string Scenario::screenText() const {
  std::string all;
  for (int r = 1; r <= Screen::rows; ++r) {
    if (r > 1) all += '\n';
    all += row(r);
  }
  return all;
}

int Scenario::rowStarting(std::string_view text) const {
  for (int r = 1; r <= Screen::rows; ++r)
    if (row(r).starts_with(text)) return r;
  return 0;
}

int Scenario::beeps() const {
  int count = 0;
  for (const auto& t : tone.tones)
    if (t.hertz == 800) ++count;
  return count;
}

}  // namespace telvaro::test

// Bytes from the line through the terminal's receive step into the screen model: strip and
// convert, backspaces, the character writer or the ANSI emulation, split screen and
// printout.
//
// Input: a flags byte (bit 0 split screen, bit 1 printout, bits 2-3 the number of strip
// slots, bit 4 the ANSI emulation on), six bytes for strip 1, replace 1, strip 2, ... (replace 0:
// delete), a row and a column to start at, then the line's bytes.
#include <string>

#include "fuzz_check.h"
#include "platform/screen/cp437.h"
#include "serial/serial.h"
#include "support/scenario.h"
#include "terminal/terminal.h"

using namespace telvaro;

namespace {

constexpr std::size_t headerSize = 9;
constexpr std::size_t printChunkLimit = 220;

test::Scenario& scenario() {
  static test::Scenario* s = [] {
    auto* made = new test::Scenario;
    made->useBuiltInDefaults();
    openSerialLine(made->program);
    return made;
  }();
  return *s;
}

void setUp(Program& p, std::string_view header) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(header[i]); };
  p.screen = Screen{};
  p.term = TerminalState{};
  p.line.queue.clear();
  p.printChannel.printer.reset();
  p.term.splitScreenOn = byte(0) & 1;
  p.term.printoutOn = byte(0) & 2;
  p.ansi = AnsiState{};
  p.ansi.on = byte(0) & 16;
  if (p.term.printoutOn) p.printChannel.printer = p.os.printers.open("LPT1:");
  WorkingSettings& s = p.settings;
  s.stripCount = (byte(0) >> 2) & 3;
  for (int k = 1; k <= 3; ++k) {
    s.stripChars[k] = std::string(1, header[2 * k - 1]);
    s.replaceChars[k] = byte(2 * k) ? std::string(1, header[2 * k]) : std::string();
  }
  const int row = 1 + byte(7) % Screen::scrollRows, column = 1 + byte(8) % Screen::columns;
  p.screen.moveTo(row, column);
  p.term.savedRow = row;
  p.term.savedColumn = column;
  p.term.typingColumn = 1 + byte(8) % 79;
  for (int c = 1; c <= Screen::columns; ++c) p.screen.put(25, c, static_cast<std::uint8_t>(c));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < headerSize) return 0;
  test::Scenario& s = scenario();
  Program& p = s.program;
  const std::string_view in = fuzz::bytesOf(data, size);
  setUp(p, in.substr(0, headerSize));
  const std::string row25 = p.screen.rowText(25);

  // A full queue at a time: it never overflows, and XOFF goes out when it is nearly full.
  for (std::string_view line = in.substr(headerSize); !line.empty();) {
    const std::string_view piece = line.substr(0, ReceiveQueue::capacity);
    s.line.deliver(piece);
    line.remove_prefix(piece.size());
    while (!receiveEmpty(p)) {
      receiveStep(p);
      FUZZ_CHECK(p.screen.row() >= 1 && p.screen.row() <= Screen::rows);
      FUZZ_CHECK(p.screen.column() >= 1 && p.screen.column() <= Screen::columns);
      FUZZ_CHECK(p.term.printBuffer.size() <= printChunkLimit);
    }
  }

  // Received text stays off row 25, the status line or the split screen's typing line;
  // only a form feed, which clears the whole screen, reaches it, and not even that through
  // the emulation.
  const std::string last = p.screen.rowText(25);
  FUZZ_CHECK(last == row25 || (!p.ansi.on && last == std::string(Screen::columns, ' ')));
  // All the emulation ever sends are its reports (and the flow control around them).
  if (p.ansi.on)
    for (char c : s.line.written())
      FUZZ_CHECK(std::string_view("\x1b[0123456789;?cnR\x11\x13").find(c) !=
                 std::string_view::npos);
  // Every cell shows a glyph: nothing received can act on the host terminal.
  for (int r = 1; r <= Screen::rows; ++r)
    for (int c = 1; c <= Screen::columns; ++c) {
      const char32_t glyph = cp437ToUnicode(p.screen.cell(r, c).ch);
      FUZZ_CHECK(glyph >= 0x20 && !(glyph >= 0x7F && glyph <= 0x9F));
    }
  s.printers.output.clear();
  s.line.clearWrites();
  return 0;
}

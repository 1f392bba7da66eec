// The renderer against a small model of the host terminal: whatever the screen model went
// through, the bytes of a frame make the terminal show exactly the model, and a stream of
// received lines costs about one host byte per byte.
#include "platform/screen/host_render.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/screen/cp437.h"

namespace telvaro {
namespace {

// Test strings, each easy to tell apart: "ESC [ n a" sets attribute n.
HostStrings testStrings() {
  HostStrings s;
  s.clear = "\x1b[H\x1b[J";
  s.scrollRegion = "\x1b[1;24r";
  s.scrollForward = "\n";
  s.carriageReturn = "\r";
  s.lineFeed = "\n";
  s.clearToEnd = "\x1b[K";
  s.cursorHidden = "\x1b[?25l";
  s.cursorShown = "\x1b[?25h";
  s.moveTo = [](int row, int column) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  };
  for (int a = 0; a < 256; ++a) s.attribute[a] = "\x1b[" + std::to_string(a) + "a";
  for (int b = 0; b < 256; ++b) {
    char32_t cp = cp437ToUnicode(static_cast<std::uint8_t>(b));
    std::string& g = s.glyph[b];
    if (cp < 0x80) {
      g = std::string(1, static_cast<char>(cp));
    } else if (cp < 0x800) {
      g = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      g = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
           static_cast<char>(0x80 | (cp & 0x3F))};
    }
  }
  return s;
}

// An xterm-like terminal with automatic margins and the wrap that waits for the next
// character; a scroll or an erase fills in the default attribute.
class TerminalModel {
 public:
  TerminalModel() { clear(); }

  void feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) i = step(bytes, i);
  }
  const Cell& cell(int row, int column) const { return cells_[row - 1][column - 1]; }
  int row() const { return row_; }
  int column() const { return column_; }
  bool cursorVisible() const { return visible_; }
  int wraps = 0;  // characters that wrapped: the renderer must never cause one

 private:
  void clear() {
    for (auto& r : cells_) r.fill(Cell{' ', defaultAttribute});
    row_ = column_ = 1;
  }
  void lineFeed() {
    if (row_ == bottom_) {
      for (int r = top_; r < bottom_; ++r) cells_[r - 1] = cells_[r];
      cells_[bottom_ - 1].fill(Cell{' ', defaultAttribute});
    } else if (row_ < Screen::rows) {
      ++row_;
    }
  }
  void put(std::uint8_t byte) {
    if (pending_) {
      ++wraps;
      pending_ = false;
      column_ = 1;
      lineFeed();
    }
    cells_[row_ - 1][column_ - 1] = Cell{byte, attr_};
    if (column_ < Screen::columns)
      ++column_;
    else
      pending_ = true;
  }
  std::size_t step(const std::string& in, std::size_t i) {
    auto c = static_cast<unsigned char>(in[i]);
    if (c == '\r') {
      column_ = 1;
      pending_ = false;
      return i + 1;
    }
    if (c == '\n') {
      lineFeed();
      return i + 1;
    }
    if (c == 0x1b) return control(in, i);
    // UTF-8 back to the code page 437 byte; byte 0 and the blank look alike.
    std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
    char32_t cp = length == 1 ? c : length == 2 ? c & 0x1F : c & 0x0F;
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (in[i + k] & 0x3F);
    put(unicodeToCp437(cp).value_or('?'));
    return i + length;
  }
  std::size_t control(const std::string& in, std::size_t i) {
    std::size_t end = i + 2;
    while (end < in.size() && !(in[end] >= 0x40 && in[end] <= 0x7E)) ++end;
    std::string params = in.substr(i + 2, end - i - 2);
    char final = in[end];
    int a = 0, b = 0;
    std::sscanf(params.c_str(), "%d;%d", &a, &b);
    pending_ = false;
    switch (final) {
      case 'H':
        row_ = params.empty() ? 1 : a;
        column_ = params.empty() ? 1 : b;
        break;
      case 'J':
        clear();
        break;
      case 'K':
        for (int col = column_; col <= Screen::columns; ++col)
          cells_[row_ - 1][col - 1] = Cell{' ', defaultAttribute};
        break;
      case 'r':
        top_ = a;
        bottom_ = b;
        row_ = column_ = 1;
        break;
      case 'a':
        attr_ = static_cast<std::uint8_t>(a);
        break;
      case 'l':
      case 'h':
        visible_ = final == 'h';
        break;
    }
    return end + 1;
  }

  std::array<std::array<Cell, Screen::columns>, Screen::rows> cells_{};
  int row_ = 1, column_ = 1, top_ = 1, bottom_ = Screen::rows;
  bool pending_ = false, visible_ = true;
  std::uint8_t attr_ = defaultAttribute;
};

::testing::AssertionResult shows(const TerminalModel& host, const Screen& screen) {
  for (int r = 1; r <= Screen::rows; ++r)
    for (int c = 1; c <= Screen::columns; ++c) {
      Cell want = screen.cell(r, c);
      if (want.ch == 0) want.ch = ' ';
      if (!(host.cell(r, c) == want))
        return ::testing::AssertionFailure()
               << "row " << r << " column " << c << ": host " << int(host.cell(r, c).ch) << "/"
               << int(host.cell(r, c).attr) << ", model " << int(want.ch) << "/" << int(want.attr);
    }
  if (host.wraps != 0) return ::testing::AssertionFailure() << "a character wrapped";
  if (host.cursorVisible() != screen.cursorVisible())
    return ::testing::AssertionFailure() << "cursor visibility";
  if (screen.cursorVisible() && (host.row() != screen.row() || host.column() != screen.column()))
    return ::testing::AssertionFailure() << "cursor at " << host.row() << "," << host.column()
                                         << " not " << screen.row() << "," << screen.column();
  return ::testing::AssertionSuccess();
}

// Random work on the model between frames: text with every control the writer knows,
// colour changes, cursor moves, the status row, clears, resizes that lose the host screen.
TEST(HostFrame, EveryFrameMakesTheHostShowTheModel) {
  const HostStrings strings = testStrings();
  std::mt19937 random(20240501);
  for (int run = 0; run < 20; ++run) {
    Screen screen;
    HostFrame frame(strings);
    TerminalModel host;
    for (int f = 0; f < 150; ++f) {
      const int actions = static_cast<int>(random() % 6);
      for (int a = 0; a < actions; ++a) {
        switch (random() % 12) {
          case 0:
            screen.setAttribute(random() % 3 == 0 ? static_cast<std::uint8_t>(random())
                                                  : defaultAttribute);
            break;
          case 1:
            screen.moveTo(1 + static_cast<int>(random() % 25), 1 + static_cast<int>(random() % 80));
            break;
          case 2:
            screen.showCursor(random() % 2 == 0);
            break;
          case 3:
            for (int c = 1; c <= 80; ++c) screen.put(25, c, static_cast<std::uint8_t>(random()));
            break;
          case 4:
            if (random() % 8 == 0) screen.clear();
            break;
          case 5:
            if (random() % 10 == 0) frame.invalidate();
            break;
          default:
            for (int n = static_cast<int>(random() % 200); n > 0; --n) {
              const std::uint8_t controls[] = {13, 10, 9, 28, 29, 8, 7};
              screen.write(random() % 10 == 0 ? controls[random() % 7]
                                              : static_cast<std::uint8_t>(random()));
            }
        }
      }
      std::string out;
      frame.render(screen, out);
      host.feed(out);
      ASSERT_TRUE(shows(host, screen)) << "run " << run << ", frame " << f;
    }
  }
}

// Received lines, a frame's worth at a time: rows scroll with one line feed each and the
// text goes out as it came.
TEST(HostFrame, AStreamOfLinesCostsAboutOneByteAByte) {
  const HostStrings strings = testStrings();
  Screen screen;
  screen.showCursor(true);
  HostFrame frame(strings);
  TerminalModel host;
  std::string start;
  frame.render(screen, start);
  host.feed(start);
  std::string stream;
  for (int n = 0; stream.size() < 40000; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "%08d ", n);
    std::string line = number;
    while (line.size() < 72) line += static_cast<char>('!' + (n + line.size()) % 94);
    stream += line + "\r\n";
  }
  std::size_t sent = 0;
  for (std::size_t at = 0; at < stream.size(); at += 29) {
    for (std::size_t i = at; i < std::min(stream.size(), at + 29); ++i)
      if (stream[i] != '\n') screen.write(static_cast<std::uint8_t>(stream[i]));
    std::string out;
    frame.render(screen, out);
    host.feed(out);
    sent += out.size();
  }
  EXPECT_TRUE(shows(host, screen));
  EXPECT_LE(static_cast<double>(sent) / static_cast<double>(stream.size()), 1.02);
}

}  // namespace
}  // namespace telvaro

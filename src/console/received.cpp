#include "console/received.h"

#include <algorithm>

#include "console/bench_view.h"
#include "console/console.h"
#include "serial/serial.h"

namespace telvaro {

void stripConvert(const WorkingSettings& settings, std::string& text) {
  for (int slot = 1; slot <= settings.stripCount && slot <= 3; ++slot) {
    const std::string& strip = settings.stripChars[slot];
    const std::string& replacement = settings.replaceChars[slot];
    if (strip.empty() || strip == replacement) continue;
    char from = strip[0];
    if (replacement.empty()) {
      std::erase(text, from);
    } else {
      std::replace(text.begin(), text.end(), from, replacement[0]);
    }
  }
}

namespace {

// Characters that show nothing of a line by themselves: no stamp goes before them.
bool startsNoLine(char c) {
  return c == '\r' || c == '\n' || c == '\b' || c == '\a' || c == '\f';
}

void showStamp(Program& p, const std::string& stamp) {
  const std::uint8_t attribute = p.screen.attribute();
  // Dark grey on the background, or light grey where the background is dark grey.
  p.screen.setColours(p.settings.background == 8 ? 7 : 8, p.settings.background);
  for (char c : stamp) p.screen.write(static_cast<std::uint8_t>(c));
  p.screen.setAttribute(attribute);
}

void showStamped(Program& p, std::string_view text) {
  BenchView& v = p.bench;
  Screen& s = p.screen;
  bool due = v.screenStampDue ||
             (s.column() == 1 && (s.row() != v.receivedRow || s.column() != v.receivedColumn ||
                                  s.scrollCount() != v.receivedScrolls));
  std::string stamp;  // the time the first byte of this text came
  for (char c : text) {
    if (c == '\r' || c == '\f') {
      due = true;
    } else if (due && !startsNoLine(c)) {
      if (stamp.empty()) stamp = stampNow(p);
      showStamp(p, stamp);
      due = false;
    }
    if (c == '\b')
      eraseLeft(p);
    else if (s.write(static_cast<std::uint8_t>(c)))
      p.os.tone.sound(800, 4);
  }
  v.screenStampDue = due;
  v.receivedRow = s.row();
  v.receivedColumn = s.column();
  v.receivedScrolls = s.scrollCount();
}

}  // namespace

void showReceived(Program& p, std::string_view text) {
  if (p.bench.stamps != StampMode::Off) return showStamped(p, text);
  for (char c : text) {
    if (c == '\b')
      eraseLeft(p);
    else if (p.screen.write(static_cast<std::uint8_t>(c)))
      p.os.tone.sound(800, 4);
  }
}

void emulateReceived(Program& p, std::string_view text) {
  if (!p.ansi.ready) {
    const auto normal =
        static_cast<std::uint8_t>(p.settings.background << 4 | p.settings.foreground);
    p.ansi.emulation = AnsiEmulation(AnsiOptions{p.ansi.flavour, true, normal});
    p.ansi.ready = true;
  }
  AnsiOutput out;
  p.ansi.emulation.feed(p.screen, text, out);
  for (int k = 0; k < out.bells; ++k) p.os.tone.sound(800, 4);
  // The tone plays one note at a time while the program waits; a tune is not worth holding
  // the line for, so it sounds once, at its first note, for its whole length.
  if (!out.tune.empty()) {
    int millis = 0, hertz = 0;
    for (const AnsiNote& note : out.tune) {
      millis += note.millis;
      if (hertz == 0) hertz = note.hertz;
    }
    if (hertz > 0) p.os.tone.sound(hertz, millis / 1000.0 * ticksPerSecond);
  }
  if (!out.answer.empty()) sendRaw(p, out.answer);
}

// "A" for ANSI-BBS, "V" for VT100, highlighted; taken away only where it is still there.
void showAnsiMark(Program& p) {
  const auto highlighted =
      static_cast<std::uint8_t>(p.settings.background << 4 | p.settings.highIntensity);
  const Cell bbs{'A', highlighted}, vt{'V', highlighted};
  const Cell blank{' ',
                   static_cast<std::uint8_t>(p.settings.background << 4 | p.settings.foreground)};
  const Cell want = !p.ansi.on ? blank : p.ansi.flavour == AnsiFlavour::Vt ? vt : bbs;
  Cell& at = p.screen.cell(Screen::rows, Screen::columns);
  if (at == want || (!p.ansi.on && at != bbs && at != vt)) return;
  at = want;
  p.screen.changed();
}

void showReceivedText(Program& p, std::string text) {
  stripConvert(p.settings, text);
  if (p.ansi.on) return emulateReceived(p, text);
  std::erase(text, '\n');
  showReceived(p, text);
}

void noteModemLines(Program& p) {
  const std::string report = takeModemLinesReport(p);
  if (report.empty()) return;
  const int row = p.term.savedRow, column = p.term.savedColumn;
  showStatusLine(p, report);
  p.term.savedRow = row;
  p.term.savedColumn = column;
}

void notePresence(Program& p) {
  const PresenceChange change = takeLineChange(p);
  showLinePresence(p);
  if (change.cameBack) sendModemSetup(p);
}

}  // namespace telvaro

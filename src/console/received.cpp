#include "console/received.h"

#include <algorithm>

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

void showReceived(Program& p, std::string_view text) {
  for (char c : text) {
    if (c == '\b')
      eraseLeft(p);
    else if (p.screen.write(static_cast<std::uint8_t>(c)))
      p.os.tone.sound(800, 4);
  }
}

void showReceivedText(Program& p, std::string text) {
  stripConvert(p.settings, text);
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

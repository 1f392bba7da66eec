// The bench keys: Alt-I cycles the time stamps, Alt-N the hex view and its send-hex
// prompt, Alt-G starts and stops the session log.
#include <optional>
#include <string>

#include "commands/commands.h"
#include "console/bench_view.h"
#include "console/console.h"
#include "serial/serial.h"
#include "text/bench_text.h"

namespace telvaro {

namespace {

// A message line as the toggles write it, row 25 drawn again for the mode mark (not while
// row 25 is split screen's typing line).
LoopEntry announce(Program& p, std::string_view text) {
  beep(p);
  if (p.screen.column() != 1) newLine(p);
  printLine(p, text);
  if (!p.term.splitScreenOn) {
    p.term.savedRow = p.screen.row();
    p.term.savedColumn = p.screen.column();
    refreshStatusLine(p);
  }
  return {};
}

// The send-hex prompt on row 25: the bytes typed as hex pairs go out exactly. An empty
// answer ends the hex view; one with Esc in it sends nothing.
LoopEntry sendHexPrompt(Program& p) {
  p.term.savedRow = p.screen.row();
  p.term.savedColumn = p.screen.column();
  normalColours(p);
  printAt(p, 25, 1, blankLine);
  locate(p, 25, 1);
  showCursor(p, true);
  print(p, "send hex: ");
  const std::string answer = readInputLine(p, 68);
  locate(p, p.term.savedRow, p.term.savedColumn);
  if (answer.empty()) {
    refreshStatusLine(p);
    endHexView(p);
    return announce(p, "===HEX VIEW OFF===");
  }
  const std::optional<std::string> bytes = parseHexBytes(answer);
  if (answer.find('\x1b') != std::string::npos) {
    refreshStatusLine(p);
  } else if (!bytes) {
    beep(p);
    showStatusLine(p, "*** not hex pairs: " + answer);
  } else {
    refreshStatusLine(p);
    sendRaw(p, *bytes);
  }
  return {};
}

}  // namespace

LoopEntry stampsToggle(Program& p) {
  BenchView& v = p.bench;
  switch (v.stamps) {
    case StampMode::Off:
      v.stamps = StampMode::Screen;
      v.screenStampDue = true;
      return announce(p, "===TIMESTAMPS ON===");
    case StampMode::Screen:
      v.stamps = StampMode::ScreenAndCapture;
      v.captureStampDue = true;
      return announce(p, "===TIMESTAMPS ON, IN THE CAPTURE TOO===");
    case StampMode::ScreenAndCapture:
      break;
  }
  v.stamps = StampMode::Off;
  return announce(p, "===TIMESTAMPS OFF===");
}

LoopEntry hexViewKey(Program& p) {
  if (p.bench.hexOn) return sendHexPrompt(p);
  announce(p, "===HEX VIEW ON=== (Alt-N: send hex)");
  p.bench.hexOn = true;
  p.bench.hexOffset = 0;
  p.bench.hexRow.clear();
  return {};
}

LoopEntry sessionLogKey(Program& p) {
  if (p.bench.log) {
    const std::string path = p.bench.log->path().string();
    stopSessionLog(p);
    return announce(p, "===LOG OFF=== " + path);
  }
  const std::string error = startSessionLog(p);
  if (!error.empty()) return announce(p, "*** " + error);
  return announce(p, "===LOG ON=== " + p.bench.log->path().string());
}

}  // namespace telvaro

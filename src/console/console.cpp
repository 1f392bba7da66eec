#include "console/console.h"

#include "console/bench_view.h"

#include <algorithm>

#include "console/received.h"
#include "platform/pc_keys.h"
#include "serial/serial.h"

namespace telvaro {

namespace {

// About 15 ms: a change waits at most this long, with the host terminal's own delivery
// still within 15 ms.
constexpr double flushIntervalTicks = 0.014 * ticksPerSecond;
// Four beeps of 4 ticks hold the program 0.88 s. A beep more than a tick after the last
// one starts a new run.
constexpr int beepsInRunLimit = 4;
constexpr double beepRunGapTicks = 1;

void putText(Program& p, int row, int column, std::string_view text) {
  for (char c : text) {
    if (column > Screen::columns) break;
    p.screen.put(row, column++, static_cast<std::uint8_t>(c));
  }
}

}  // namespace

void normalColours(Program& p) {
  p.screen.setColours(p.settings.foreground, p.settings.background);
}
void highlightColours(Program& p) {
  p.screen.setColours(p.settings.highIntensity, p.settings.background);
}
void reverseColours(Program& p) {
  p.screen.setColours(p.settings.background, p.settings.foreground);
}

void print(Program& p, std::string_view text) {
  for (char c : text) {
    // A bell from text rings without holding the program up.
    if (p.screen.write(static_cast<std::uint8_t>(c))) p.os.tone.sound(800, 4);
  }
}

void printLine(Program& p, std::string_view text) {
  print(p, text);
  newLine(p);
}

void newLine(Program& p) {
  p.screen.write(13);
}

void locate(Program& p, int row, int column) {
  p.screen.moveTo(row, column);
}

void showCursor(Program& p, bool visible) {
  p.screen.showCursor(visible);
}

void printAt(Program& p, int row, int column, std::string_view text) {
  locate(p, row, column);
  print(p, text);
}

std::string boxLine(char left, std::string_view text, std::size_t width, char right) {
  return left + padded(text, width) + right;
}

void clearArea(Program& p, int row, int column, int rows, int width) {
  for (int r = row; r < row + rows && r <= Screen::rows; ++r) {
    const int last =
        std::min(column + width - 1, r == Screen::rows ? Screen::columns - 1 : Screen::columns);
    for (int c = std::max(column, 1); c <= last; ++c) p.screen.put(r, c, ' ');
  }
}

void showControlText(Program& p, std::string_view text, std::size_t limit, CrShown cr) {
  const std::uint8_t attribute = p.screen.attribute();
  const int background = attribute >> 4;
  const std::string_view substitute =
      cr == CrShown::AsSubstitute ? std::string_view(p.settings.crSubstitute) : "";
  for (char c : text.substr(0, std::min(limit, text.size()))) {
    const auto code = static_cast<std::uint8_t>(c);
    if (code > 31) {
      p.screen.write(code);
    } else if (c == '\r' && !substitute.empty()) {
      p.screen.write(static_cast<std::uint8_t>(substitute[0]));
    } else {
      p.screen.setColours(p.settings.highIntensity, background);
      p.screen.write(static_cast<std::uint8_t>(code + 64));
      p.screen.setAttribute(attribute);
    }
  }
}

FieldAnswer askField(Program& p, int row, int column, int maxLength, std::string_view old,
                     std::string_view refused) {
  locate(p, row, column);
  showCursor(p, true);
  std::string entry = readInputLine(p, maxLength, refused);
  if (entry.empty()) return {FieldAnswer::Kept, std::string(old)};
  if (entry == " ") return {FieldAnswer::Cleared, {}};
  if (entry == "\x1b") return {FieldAnswer::Escaped, std::string(old)};
  return {FieldAnswer::Entered, std::move(entry)};
}

std::string askLine(Program& p, int row, int column, int maxLength, bool upper) {
  locate(p, row, column);
  showCursor(p, true);
  std::string answer = readInputLine(p, maxLength);
  if (upper) toUpperCase(answer);
  return answer;
}

bool askYesNo(Program& p, int row, int column, bool emptyAnswer) {
  const std::string answer = askLine(p, row, column, 1, true);
  return answer.empty() ? emptyAnswer : answer == "Y";
}

void sound(Program& p, int hertz, double ticks) {
  p.os.tone.sound(hertz, ticks);
  pause(p, ticks);
}

void beep(Program& p) {
  // Refused keys of a paste are read as fast as they come, and would hold the program 4
  // ticks each: a run of beeps rings a few times, within a second, and the rest of it is
  // silent and takes no time, so the keys after it are read at once.
  if (p.os.clock.ticks() > p.term.beepRunEnd + beepRunGapTicks) p.term.beepsInRun = 0;
  if (p.term.beepsInRun < beepsInRunLimit) {
    ++p.term.beepsInRun;
    sound(p, 800, 4);
  }
  p.term.beepRunEnd = p.os.clock.ticks();
}

void pause(Program& p, double ticks) {
  refreshDisplay(p, true);
  p.os.clock.pause(ticks);
}

int refreshDisplay(Program& p, bool force) {
  if (p.ansi.on) showAnsiMark(p);
  const bool changed = p.screen.generation() != p.pacing.presentedGeneration;
  double now = p.os.clock.ticks();
  double due = p.pacing.lastPresent + flushIntervalTicks;
  // A change waits for its frame only while received bytes or draws keep coming: the last
  // draw showed received bytes, or came less than two frames after the one before. So the
  // first change after a quiet frame, such as the remote's echo right after a key's own
  // echo, is drawn at once, and a stream or a flood is drawn once a frame as before.
  const bool keepComing =
      p.pacing.arrivedInFrame > 0 ||
      p.pacing.lastPresent - p.pacing.previousPresent < 2 * flushIntervalTicks;
  if (changed && !force && now < due && keepComing)
    return 1 + static_cast<int>((due - now) / ticksPerSecond * 1000);
  // Unchanged, the call is cheap and lets the display follow a resized host window.
  p.os.display.present(p.screen);
  if (changed) {
    p.pacing.previousPresent = p.pacing.lastPresent;
    p.pacing.lastPresent = now;
    const std::uint64_t arrived = p.line.queue.arrived();
    p.pacing.arrivedInFrame = arrived - p.pacing.arrivedAtPresent;
    p.pacing.arrivedAtPresent = arrived;
  }
  p.pacing.presentedGeneration = p.screen.generation();
  return 0;
}

int nextFrameMillis(Program& p) {
  const double wait = p.pacing.lastPresent + flushIntervalTicks - p.os.clock.ticks();
  return wait > 0 ? 1 + static_cast<int>(wait / ticksPerSecond * 1000) : 0;
}

KeyValue pollKey(Program& p) {
  // Every wait polls the keyboard, so an ending signal is noticed wherever the program is.
  if (const int signal = p.os.keyboard.endingSignal()) throw EndingSignal{signal};
  return p.os.keyboard.poll();
}

void waitForInput(Program& p, bool withLine, int maxMillis, OutputWatch output) {
  const int keyDue = p.os.keyboard.dueMillis();
  if (keyDue >= 0 && (maxMillis < 0 || keyDue < maxMillis)) maxMillis = keyDue;
  p.os.clock.idle(withLine ? &p.line.queue : nullptr, maxMillis, output);
}

KeyValue waitKey(Program& p) {
  for (;;) {
    KeyValue key = pollKey(p);
    if (!key.empty()) return key;
    refreshDisplay(p, true);
    waitForInput(p, false, -1);
  }
}

KeyValue keyOrReceived(Program& p) {
  for (;;) {
    KeyValue key = pollKey(p);
    if (!key.empty()) return key;
    // Bytes that arrive after the look below wake the wait: the fd is cleared first.
    p.line.queue.drainWake();
    receiveArrived(p);
    if (receiveWaiting(p)) return {};
    refreshDisplay(p, true);
    waitForInput(p, true, -1);
  }
}

char readKey(Program& p) {
  if (p.term.pendingKey >= 0) {
    char c = static_cast<char>(p.term.pendingKey);
    p.term.pendingKey = -1;
    return c;
  }
  KeyValue key = waitKey(p);
  if (key.size() == 2) p.term.pendingKey = static_cast<std::uint8_t>(key[1]);
  return key[0];
}

void discardPendingKey(Program& p) {
  p.term.pendingKey = -1;
}

char readReply(Program& p) {
  const char reply = upperCase(readKey(p));
  discardPendingKey(p);
  return reply;
}

void echoTyped(Program& p, std::string_view text) {
  for (char c : text) {
    const auto code = static_cast<std::uint8_t>(c);
    if (code > 31 || code == 27) {
      print(p, std::string_view(&c, 1));
    } else {
      highlightColours(p);
      p.screen.write(static_cast<std::uint8_t>(code + 64));
      normalColours(p);
    }
  }
}

std::string readInputLine(Program& p, int maxLength, std::string_view refused) {
  return continueInputLine(p, maxLength, {}, refused);
}

std::string continueInputLine(Program& p, int maxLength, std::string text,
                              std::string_view refused) {
  const std::size_t limit = maxLength == 0 ? 255 : static_cast<std::size_t>(maxLength);
  for (;;) {
    KeyValue key = waitKey(p);
    if (key == "\r") return text;
    if (key == "\b") {
      if (text.empty()) {
        beep(p);
      } else {
        eraseLeft(p);
        text.pop_back();
      }
      continue;
    }
    if (text.size() >= limit) {
      beep(p);
      continue;
    }
    char c = key[0];
    if (key.size() == 2) {
      // Of the extended keys only the NUL combination is a character.
      if (key[1] != key::nul) {
        beep(p);
        continue;
      }
      c = '\0';
    }
    const bool isSubstitute = !p.settings.crSubstitute.empty() && c == p.settings.crSubstitute[0];
    const char stored = isSubstitute ? '\r' : c;
    if (refused.find(stored) != std::string_view::npos) {
      beep(p);
      continue;
    }
    echoTyped(p, std::string_view(&c, 1));
    text.push_back(stored);
  }
}

void showStatusLine(Program& p, std::string_view text) {
  p.term.statusText = std::string(text.substr(0, 78));
  p.term.savedRow = p.screen.row();
  p.term.savedColumn = p.screen.column();
  highlightColours(p);
  p.screen.put(25, 1, 16);
  reverseColours(p);
  std::string padded = p.term.statusText;
  padded.resize(78, ' ');
  putText(p, 25, 2, padded);
  normalColours(p);
  showModeMark(p);
  locate(p, p.term.savedRow, p.term.savedColumn);
}

void showMarkedStatus(Program& p, std::string_view text) {
  highlightColours(p);
  print(p, "<<");
  print(p, text);
  print(p, ">>");
  normalColours(p);
}

void eraseLeft(Program& p) {
  p.screen.write(29);
  p.screen.write(' ');
  p.screen.write(29);
}

void showHelpLine(Program& p) {
  if (p.settings.line25Help) {
    normalColours(p);
    p.screen.put(25, 1, ' ');
    reverseColours(p);
    putText(p, 25, 2, helpText);
    normalColours(p);
  } else {
    normalColours(p);
    putText(p, 25, 1, blankLine);
  }
  showModeMark(p);
  locate(p, p.term.savedRow, p.term.savedColumn);
}

void showTempAltKeys(Program& p) {
  const TempAltKeys& keys = p.commands.tempKeys;
  for (int k = 1; k <= 10; ++k) {
    const int column = 8 * (k - 1) + 1;
    normalColours(p);
    locate(p, 25, column);
    print(p, std::string(1, static_cast<char>('0' + k % 10)));
    reverseColours(p);
    // The last field ends at column 79: nothing is written at column 80.
    const std::size_t width = k == 10 ? 6 : 7;
    const std::string shown = padded(keys.text[k], width);
    showControlText(p, shown);
  }
  normalColours(p);
  showModeMark(p);
  locate(p, p.term.savedRow, p.term.savedColumn);
}

void showLinePresence(Program& p) {
  const std::string port = p.line.inForce.device;
  const int row = p.term.savedRow, column = p.term.savedColumn;
  showStatusLine(
      p, p.line.away ? "LINE AWAY since " + p.line.changedAt + " - " + port +
                           " unplugged or hung up; waiting for it"
                     : "LINE BACK at " + p.line.changedAt + " - " + port + " open again as it was");
  p.term.savedRow = row;
  p.term.savedColumn = column;
}

void refreshStatusLine(Program& p) {
  if (p.line.away) {
    showLinePresence(p);
  } else if (!p.transfer.transferStatus.empty()) {
    const int row = p.term.savedRow, column = p.term.savedColumn;
    showStatusLine(p, p.transfer.transferStatus);
    p.term.savedRow = row;
    p.term.savedColumn = column;
  } else if (p.commands.tempKeys.anySet()) {
    showTempAltKeys(p);
  } else {
    showHelpLine(p);
  }
}

}  // namespace telvaro

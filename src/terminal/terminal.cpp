#include "terminal/terminal.h"

#include <algorithm>
#include <utility>

#include "commands/commands.h"
#include "console/bench_view.h"
#include "console/console.h"
#include "console/received.h"
#include "terminal/split.h"
#include "errors/errors.h"
#include "serial/serial.h"
#include "transfer/transfer.h"
#include "protocols/zmodem.h"

namespace telvaro {

namespace {

constexpr std::size_t printChunkLimit = 220;
// Fewer bytes than this in a frame is a trickle, which may wait in the device for the
// next frame (at 19200 baud a frame brings 29).
constexpr std::uint64_t trickleLimit = 255;

void copyToPrinter(Program& p, std::string_view text) {
  if (!p.term.printoutOn) return;
  p.term.printBuffer.append(text);
  runPrintout(p);
}

// Text typed or produced by a command key: width alarm, echo, then the split-screen
// editor or the line.
LoopEntry keyText(Program& p, std::string text) {
  // Width alarm.
  if (p.settings.marginWidth > 0) {
    auto& column = p.term.marginColumn;
    if (text.find('\r') != std::string::npos)
      column = 0;
    else
      column = static_cast<std::int16_t>(column + static_cast<std::int16_t>(text.size()));
    if (column >= p.settings.marginWidth && column < p.settings.marginWidth + 10) beep(p);
  }
  // Local echo.
  if (p.settings.echoOn) {
    print(p, text);
    copyToPrinter(p, text);
  }
  if (p.term.splitScreenOn) return splitScreenKey(p, std::move(text));
  return LoopEntry{Entry::Send, std::move(text)};
}

LoopEntry sendStep(Program& p, const std::string& text) {
  if (!text.empty()) send(p, text);
  return LoopEntry{Entry::ReceiveCheck, {}};
}

// One poll of the keyboard, after the transmission hand-off. With nothing to do the
// program sleeps until a key or a received byte wakes it.
LoopEntry passStart(Program& p) {
  if (p.term.splitScreenOn && p.term.typedLine.empty()) p.term.typingColumn = 1;
  KeyValue key = pollKey(p);
  if (!key.empty()) {
    refreshDisplay(p, false);  // keys that keep coming do not hold the screen back
    return keyStep(p, key);
  }
  p.line.queue.drainWake();
  if (receiveWaiting(p)) return LoopEntry{Entry::ReceiveStep, {}};
  // Output the line has not taken yet is judged with nothing more sent, too.
  const int outputDue = checkHeldOutput(p);
  // The screen goes out every 15 ms at most.
  const int due = refreshDisplay(p, false);
  const bool trickle = p.pacing.arrivedInFrame < trickleLimit;
  if (trickle && (due > 0 || p.pacing.lineTrickling)) {
    // A trickle waits in the device until the frame is due, and what came meanwhile is
    // read just before the frame goes out: a steady stream is read and shown once a
    // frame, with one wake-up. When a frame's read brings nothing, the line has gone quiet.
    // The report of a log that stopped is shown before the program sleeps.
    if (flushSessionLog(p, false)) refreshDisplay(p, true);
    waitForInput(p, false, due > 0 ? due : nextFrameMillis(p));
    const std::uint64_t before = p.line.queue.arrived();
    receiveArrived(p);
    p.pacing.lineTrickling = p.line.queue.arrived() != before;
  } else {
    const int limit = due > 0 ? due : -1;
    if (flushSessionLog(p, limit < 0)) refreshDisplay(p, true);
    waitForInput(p, true, outputDue > 0 && (limit < 0 || outputDue < limit) ? outputDue : limit);
    p.pacing.lineTrickling = false;
  }
  return LoopEntry{Entry::PassStart, {}};
}

// What has arrived before a command key is shown before the command runs. Commands hold
// the terminal for a while (a beep alone is 4 ticks), and keys that keep coming would
// otherwise keep the pass from its receive step until the queue overflows. Only what is
// waiting now is read, so a remote that ignores XOFF cannot hold the command off.
void showWaiting(Program& p) {
  receiveArrived(p);
  // One receive step reads up to 255 characters.
  for (std::size_t steps = (p.line.queue.size() + 254) / 255; steps > 0 && receiveWaiting(p);
       --steps)
    receiveStep(p);
  refreshDisplay(p, false);
  if (p.term.xoffSent) sendXonIfIdle(p);
}

// Receive steps until the queue is empty or a key comes.
LoopEntry receiveSteps(Program& p) {
  for (;;) {
    receiveStep(p);
    refreshDisplay(p, false);
    if (p.term.zmodemSeen) return zmodemSighted(p);
    if (!p.term.tempKeyResume) {
      KeyValue key = pollKey(p);
      if (!key.empty()) return keyStep(p, key);
    }
    if (receiveWaiting(p)) continue;
    if (p.term.xoffSent) sendXonIfIdle(p);
    if (p.term.tempKeyResume) {
      p.term.savedRow = p.screen.row();
      p.term.savedColumn = p.screen.column();
      return resumeTempKeyEntry(p);
    }
    return LoopEntry{Entry::PassStart, {}};
  }
}

}  // namespace

LoopEntry keyStep(Program& p, const KeyValue& key) {
  if (key.size() == 2) {
    showWaiting(p);
    return dispatchCommand(p, static_cast<std::uint8_t>(key[1]));
  }
  if (key != "\b") return keyText(p, key);
  // Backspace: counted down, erased on screen with echo, never part of the alarm band.
  p.term.marginColumn = static_cast<std::int16_t>(p.term.marginColumn - 1);
  if (p.settings.echoOn) {
    eraseLeft(p);
    copyToPrinter(p, key);
  }
  if (p.term.splitScreenOn) return splitScreenKey(p, key);
  return LoopEntry{Entry::Send, key};
}

// The line's tty went away or came back: row 25 says so, and a tty that is back gets
// its modem set-up again.
void receiveStep(Program& p) {
  if (p.line.queue.presenceChanged()) notePresence(p);
  if (p.line.queue.modemLinesTold()) noteModemLines(p);
  if (receiveFree(p) < 128) sendXoff(p);
  if (receiveEmpty(p)) {
    // A line error or overflow with no character after it (a hang-up) is reported too.
    if (p.line.queue.errorWaiting()) receiveRead(p, 0);
    return;
  }
  if (p.term.splitScreenOn) {
    locate(p, p.term.savedRow, p.term.savedColumn);
    showCursor(p, false);
  }
  std::string text = receiveRead(p, receiveCount(p));
  // A ZMODEM start is the transfer's, not the screen's, while nothing else is under way.
  if (p.options.zmodemAutoStart && !p.transfer.receiveActive && !p.transfer.transmitActive &&
      p.settings.current.dataBits == "8" && !p.term.zmodemSeen) {
    ZmodemSighting sighting = watchForZmodem(text, p.term.zmodemHeld, p.term.zmodemStars);
    text = std::move(sighting.shown);
    p.term.zmodemSeen = sighting.type;
  } else if (!p.term.zmodemHeld.empty()) {
    // Held back while the look was on: shown now, before what came after it.
    text = std::exchange(p.term.zmodemHeld, std::string()) + text;
    p.term.zmodemStars.clear();
  }
  // The hex view shows the bytes as they came, before strip/convert.
  if (p.bench.hexOn) showHex(p, text);
  stripConvert(p.settings, text);
  if (p.transfer.receiveActive) appendReceived(p, forCapture(p, text));
  // The hex view takes the place of the text, emulated or not.
  if (p.ansi.on && !p.bench.hexOn) emulateReceived(p, text);
  std::erase(text, '\n');
  if (!p.bench.hexOn && !p.ansi.on) showReceived(p, text);
  noteSessionLogFailure(p);
  if (p.term.splitScreenOn) {
    p.term.savedRow = p.screen.row();
    p.term.savedColumn = p.screen.column();
    locate(p, 25, p.term.typingColumn);
    showCursor(p, true);
  }
  copyToPrinter(p, text);
}

void printoutStep(Program& p) {
  std::string& buffer = p.term.printBuffer;
  // Backspaces take the character before them with them; a leading one goes alone.
  for (std::size_t at; buffer.size() > 1 && (at = buffer.find('\b')) != std::string::npos;)
    buffer.erase(at == 0 ? 0 : at - 1, at == 0 ? 1 : 2);
  auto emit = [&](std::string_view text) {
    if (p.printChannel.printer) p.printChannel.printer->write(text);
  };
  for (std::size_t cr; (cr = buffer.find('\r')) != std::string::npos;) {
    emit(std::string_view(buffer).substr(0, cr + 1));
    buffer.erase(0, cr + 1);
  }
  if (buffer.size() > printChunkLimit) {
    emit(buffer);
    buffer.clear();
  }
}

void runPrintout(Program& p) {
  trapped(p, Site::PrintoutStep, Resume::AfterPrintout, [&] { printoutStep(p); });
}

void terminalLoop(Program& p, LoopEntry entry) {
  for (;;) {
    switch (entry.entry) {
      case Entry::PassStart:
        // A temporary-key entry that a failure interrupted goes on (the keys are its
        // own), with received text going on where the trap's report ended.
        if (p.term.tempKeyResume) {
          p.term.savedRow = p.screen.row();
          p.term.savedColumn = p.screen.column();
          entry = resumeTempKeyEntry(p);
        } else if (p.transfer.transmitActive) {
          entry = continueTransmission(p);
        } else {
          entry = passStart(p);
        }
        break;
      case Entry::KeyText:
        entry = keyText(p, std::move(entry.text));
        break;
      case Entry::Send:
        entry = sendStep(p, entry.text);
        break;
      case Entry::ReceiveCheck:
        entry = receiveWaiting(p) ? receiveSteps(p) : LoopEntry{Entry::PassStart, {}};
        break;
      case Entry::ReceiveStep:
        entry = receiveSteps(p);
        break;
      case Entry::Command:
        entry = dispatchCommand(p, entry.commandCode);
        break;
      case Entry::SplitToggle:
        entry = splitScreenToggle(p);
        break;
    }
  }
}

}  // namespace telvaro

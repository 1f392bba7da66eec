// Transmission of a file as text, as binary or paced, and the transmit command around it.
// The file goes out in records of 128 bytes with a flow-control and key check after each;
// paced, it goes out a line at a time, each line waiting for the remote's prompt or for a
// number of seconds. The terminal loop hands every pass to a transmission in progress, so
// a command key runs its command and the transmission then goes on at its resume point:
// the next record, or the character after the last one sent when the key came in a
// pacing wait.
//
// No wait here lasts without end or without the keyboard: the transmitter's wait has a
// bound, a pause of many seconds watches the keys, reads take only what is waiting, and
// an idle wait blocks in the program's one wait instead of spinning. A line that does not
// take the file ends the transmission; it never ends as a completed file.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "console/channels.h"
#include "transfer/command_end.h"
#include "console/console.h"
#include "console/received.h"
#include "program/program.h"
#include "errors/errors.h"
#include "platform/pc_keys.h"
#include "serial/serial.h"
#include "transfer/transfer.h"

namespace telvaro {

namespace {

constexpr std::uintmax_t recordLength = 128;
constexpr char lineFeed = 10;
constexpr char carriageReturn = 13;
constexpr char xon = 17;
constexpr char xoff = 19;
constexpr char endOfText = 26;
constexpr int progressColumn = 74;
constexpr double ticksPerPacingSecond = 18;
// The collected text of a pacing wait longer than this counts as no text.
constexpr std::size_t collectedLimit = 128;
// A pacing pause waits at most this long at a time before it looks at the clock again.
constexpr int pauseSliceMillis = 60 * 1000;

const KeyValue altO = extendedKey(key::altO);

bool isPaced(const TransferState& t) {
  return t.transmitMode == TransferMode::Paced;
}

bool isBinary(const TransferState& t) {
  return t.transmitMode == TransferMode::Binary;
}

// File bytes for the line: a binary file exactly as it is, text with the line's options.
void sendData(Program& p, std::string_view data) {
  if (data.empty()) return;
  if (isBinary(p.transfer))
    sendRaw(p, data);
  else
    send(p, data);
}

// The echo of what went out, without its line feeds; binary is not echoed.
void echoSent(Program& p, std::string_view text) {
  if (isBinary(p.transfer)) return;
  for (char c : text)
    if (c != lineFeed) print(p, std::string_view(&c, 1));
}

int extendedCode(const KeyValue& key) {
  return key.size() == 2 ? static_cast<std::uint8_t>(key[1]) : 0;
}

// A command key ended a pacing wait: its command is waiting to be taken.
int commandWaiting(Program& p, const KeyValue& key) {
  p.transfer.cancelRequested = true;
  return extendedCode(key);
}

// A command that borrowed the print channel (a view, a delete) closed the file; it is
// opened again for reading.
void holdTransmitFile(Program& p) {
  const DiskFile& file = p.printChannel.file;
  const std::string& name = p.transfer.transmitFileName;
  if (!file.isOpen() || file.name() != name) openPrintFile(p, name, FileMode::Read);
}

bool isLastRecord(const Transmission& x) {
  return x.recordNumber * recordLength >= x.fileLength;
}

std::uintmax_t recordStart(const Transmission& x) {
  return (x.recordNumber - 1) * recordLength;
}

std::string readCurrentRecord(Program& p) {
  return readTransmittedRecord(p, p.transfer.transmission.recordNumber);
}

// What is left after the current record: the fraction of the file when paced (".##"),
// otherwise the minutes at the line's speed ("###.#"). A value the picture cannot hold
// shows as the largest one it can: ".99" (never 1.00 while something has gone out) and
// "999.9".
// Half away from zero, as std::lround, which is the only thing the program would take from
// the maths library: without it that library is not even mapped.
long rounded(double v) {
  return static_cast<long>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

std::string progressFigure(const TransferState& t) {
  const Transmission& x = t.transmission;
  const double left = static_cast<double>(x.fileLength - x.recordNumber * recordLength);
  if (isPaced(t)) {
    const long hundredths = std::min(rounded(left / static_cast<double>(x.fileLength) * 100), 99L);
    return "." + std::to_string(hundredths / 10) + std::to_string(hundredths % 10);
  }
  const long tenths = std::min(rounded(left / static_cast<double>(x.charsPerMinute) * 10), 9999L);
  const std::string figure = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  return std::string(5 - figure.size(), ' ') + figure;
}

// --- the pacing wait ---

// pacingWait 3: the seconds, in slices of the program's one wait on the keys. A command
// key ends the wait as in a wait for the prompt, and Space releases the line at once.
int pacingPause(Program& p) {
  const double end = p.os.clock.ticks() + p.transfer.pacingSeconds * ticksPerPacingSecond;
  refreshDisplay(p, true);
  for (;;) {
    const KeyValue key = pollKey(p);
    if (key.size() == 2) return commandWaiting(p, key);
    if (key == " ") return 0;
    const double left = end - p.os.clock.ticks();
    if (left <= 0) return 0;
    if (key.empty()) {
      const double millis = std::ceil(left / ticksPerSecond * 1000);
      waitForInput(p, false, static_cast<int>(std::clamp(millis, 1.0, 1.0 * pauseSliceMillis)));
    }
  }
}

// After a line has gone out: the transmitter empty, then the seconds or the remote's
// prompt. The command key that ended it (its extended code), 0 when the next line may go.
int pacingWait(Program& p) {
  TransferState& t = p.transfer;
  const std::string& prompt = t.pacingPrompt;
  // The end of what came in earlier reads, so a prompt split across two is still found.
  std::string tail;
  KeyValue key;
  for (;;) {
    // A command key taken during the wait ends it.
    if (key.size() == 2) return commandWaiting(p, key);
    waitTransmitterIdle(p);
    // Paced by seconds, the pause is the whole wait.
    if (t.pacingSeconds > 0) return pacingPause(p);
    // What the remote sent, shown; nothing counts as a NUL, too much as nothing. Bytes
    // that arrive after the look wake the wait below: its fd is cleared first.
    p.line.queue.drainWake();
    const std::string received = readWaiting(p);
    showReceivedText(p, received);
    const std::string collected = received.empty()                   ? std::string(1, '\0')
                                  : received.size() > collectedLimit ? std::string()
                                                                     : received;
    // The prompt lets the next line go; without one, a short answer or none at all does.
    if (prompt.empty() ? !collected.empty() : (tail + collected).find(prompt) != std::string::npos)
      return 0;
    tail += received;
    const std::size_t keep = prompt.empty() ? 0 : prompt.size() - 1;
    if (tail.size() > keep) tail.erase(0, tail.size() - keep);
    key = pollKey(p);
    if (key == " ") return 0;
    if (key.empty() && received.empty()) {
      refreshDisplay(p, true);
      waitForInput(p, true, -1);
    }
  }
}

// --- the records ---

// From the resume point to the end of a full paced record: line feeds left out, a blank
// before each carriage return, then the pacing wait. The command key that stopped it, or
// 0 when the record is done.
int sendRecordPaced(Program& p, std::string_view record) {
  Transmission& x = p.transfer.transmission;
  const std::uintmax_t start = recordStart(x);
  std::string line;
  while (x.resumeAt < start + record.size()) {
    const char c = record[static_cast<std::size_t>(x.resumeAt++ - start)];
    if (c == lineFeed) continue;
    if (c != carriageReturn) {
      line += c;
      continue;
    }
    sendData(p, line + " \r");
    echoSent(p, line + "\r");
    line.clear();
    if (const int command = pacingWait(p)) return command;
  }
  sendData(p, line);
  echoSent(p, line);
  return 0;
}

// The last record from the resume point: up to the file's length, in text and paced mode
// up to a ^Z, which is not sent; paced, line feeds are left out and a line ends in its
// carriage return alone before the pacing wait. The command key that stopped it, or 0.
int sendFinalRecord(Program& p, std::string_view record) {
  const TransferState& t = p.transfer;
  Transmission& x = p.transfer.transmission;
  const std::uintmax_t start = recordStart(x);
  const std::uintmax_t end = start + record.size();
  std::string out;
  while (x.resumeAt < end) {
    const char c = record[static_cast<std::size_t>(x.resumeAt - start)];
    if (c == endOfText && !isBinary(t)) {
      x.resumeAt = end;
      break;
    }
    ++x.resumeAt;
    if (isPaced(t) && c == lineFeed) continue;
    out += c;
    if (isPaced(t) && c == carriageReturn) {
      sendData(p, out);
      echoSent(p, out);
      out.clear();
      if (const int command = pacingWait(p)) return command;
    }
  }
  sendData(p, out);
  echoSent(p, out);
  return 0;
}

// After each full record: an XOFF from the remote holds the transmission until its XON
// or Alt-O. When a read holds both, the last of them decides. What is read here is
// neither shown nor captured. A line that went away (its line error reported first) ends
// the transmission, held or not: no XON can come from it.
void checkFlowControl(Program& p) {
  bool& held = p.transfer.xoffHold;
  for (;;) {
    // Bytes that arrive after the look wake the wait below: its fd is cleared first.
    p.line.queue.drainWake();
    const std::string text = readWaiting(p);
    if (p.line.queue.presenceChanged()) notePresence(p);
    if (p.line.away) {
      held = false;
      fail(code::deviceTimeout, "transmit: the line went away");
    }
    const std::size_t last = text.find_last_of(std::string{xon, xoff});
    if (last != std::string::npos) {
      held = text[last] == xoff;
      if (held) showMarkedStatus(p, "XOFF");
    }
    if (!held) return;
    // While held only Alt-O is taken.
    const KeyValue key = pollKey(p);
    if (key == altO) {
      held = false;
      return;
    }
    if (key.empty() && text.empty()) {
      refreshDisplay(p, true);
      waitForInput(p, true, -1);
    }
  }
}

// After a full record: the next one goes once at most a record is still on its way to the
// remote. A device takes far more at once than the line carries (a host tty kilobytes, the
// network modem and its socket more), and what it holds still goes out after the remote's
// XOFF; so the wait keeps an XOFF effective within about a record. Meanwhile the remote
// and the keys are looked at as after each record: an XOFF holds the file at once, a
// command key is taken. The wait blocks until the line has had the time for the excess or
// its device says it went down; a line that keeps up costs nothing. The command key that
// came, or nothing when the next record may go.
std::optional<int> keepUpWithTheLine(Program& p) {
  for (;;) {
    checkFlowControl(p);
    const KeyValue key = pollKey(p);
    refreshDisplay(p, false);
    if (key.size() == 2) return extendedCode(key);
    const OutputWait wait = outputWait(p, recordLength);
    if (wait.caughtUp) return std::nullopt;
    p.line.queue.drainWake();
    receiveArrived(p);
    if (!receiveEmpty(p) || p.line.queue.errorWaiting()) continue;
    refreshDisplay(p, true);
    waitForInput(p, true, wait.millis, wait.watch);
  }
}

// The record loop from the resume point. The command key that interrupted it, or nothing
// when the file has gone out (what the remote sent meanwhile dropped).
std::optional<int> recordLoop(Program& p) {
  TransferState& t = p.transfer;
  Transmission& x = t.transmission;
  for (;;) {
    if (!x.insideRecord) {
      // A new record, its progress figure shown (not for the last).
      ++x.recordNumber;
      x.insideRecord = true;
      x.resumeAt = recordStart(x);
      if (!isLastRecord(x)) showProgressFigure(p, progressFigure(t));
    }
    const std::string record = atSite(Site::FileRead, [&] { return readCurrentRecord(p); });
    if (isLastRecord(x)) {
      if (const int command = sendFinalRecord(p, record)) return command;
      purgeLine(p);
      return std::nullopt;
    }
    // Paced line by line, or the rest of the record at once from where it stopped.
    if (isPaced(t)) {
      if (const int command = sendRecordPaced(p, record)) return command;
    } else {
      const std::string_view rest =
          std::string_view(record).substr(static_cast<std::size_t>(x.resumeAt - recordStart(x)));
      x.resumeAt = recordStart(x) + record.size();
      sendData(p, rest);
      echoSent(p, rest);
    }
    // A failure here (a line error) comes back to this check: the record has gone out.
    const std::optional<int> command = keepUpWithTheLine(p);
    x.insideRecord = false;
    if (command) return command;
  }
}

// The transmission's resume scope over `body`: nothing when it ran to its end; otherwise
// where the terminal goes on once the trap has reported the failure. The file failing, or
// a line that does not take what is sent (a time-out), ends the transmission: what went
// out is not the file. A failure of what comes in (a line error, an overflow) leaves the
// file's bytes as they are, and the transmission goes on, the keys looked at first.
template <class Body>
std::optional<LoopEntry> underTransmission(Program& p, Body&& body) {
  bool lineRefused = false;
  const std::optional<Resume> failed =
      trappedAt(p, Site::Terminal, {Resume::PassStart, Resume::CommandEnd}, [&] {
        try {
          body();
        } catch (const Failure& failure) {
          lineRefused = failure.code == code::deviceTimeout;
          throw;
        }
      });
  if (!failed) return std::nullopt;
  if (*failed == Resume::CommandEnd || lineRefused)
    return stopTransmission(p, TransmissionEnd::Terminated);
  p.transfer.transmission.keysFirst = true;
  return LoopEntry{};
}

// The transmission from its resume point: the command key that interrupted it, or
// nothing when the file has gone out.
std::optional<int> goOn(Program& p) {
  Transmission& x = p.transfer.transmission;
  if (x.keysFirst) {
    x.keysFirst = false;
    const KeyValue key = pollKey(p);
    if (key.size() == 2) return extendedCode(key);
  }
  atSite(Site::FileRead, [&] { holdTransmitFile(p); });
  return recordLoop(p);
}

}  // namespace

std::string transmitStatusText(const TransferState& t) {
  if (t.transmitMode == TransferMode::Zmodem)
    return " Transmitting " + t.lastTransmitName + " with ZMODEM (ALT-T to terminate)";
  const char* figure = isXmodemMode(t.transmitMode)            ? "  # of blocks:"
                       : t.transmitMode == TransferMode::Paced ? "  percent remain:"
                                                               : "   min. remain:";
  return " Transmitting " + t.lastTransmitName + " (ALT-T to terminate)" + figure;
}

void showProgressFigure(Program& p, std::string_view figure) {
  // Column 80 of row 25 is never written: it would carry the cursor past the last row.
  constexpr auto room = static_cast<std::size_t>(Screen::columns - progressColumn);
  if (figure.size() > room) figure = figure.substr(0, figure.find_last_not_of(' ') + 1);
  int column = Screen::columns - static_cast<int>(std::max(figure.size(), room));
  for (char c : figure) {
    if (column >= Screen::columns) break;
    p.screen.put(25, column++, static_cast<std::uint8_t>(c));
  }
}

std::string readTransmittedRecord(Program& p, std::uintmax_t n) {
  constexpr std::uintmax_t size = telvaro::recordLength;
  const std::uintmax_t length = p.transfer.transmission.fileLength;
  const std::uintmax_t start = (n - 1) * size;
  const std::uintmax_t expected = start < length ? std::min(size, length - start) : 0;
  std::string record = p.printChannel.file.readRecord(n);
  if (record.size() < expected)
    fail(code::inputPastEnd,
         "read record " + std::to_string(n) + " of " + p.transfer.transmitFileName);
  record.resize(static_cast<std::size_t>(expected));
  return record;
}

LoopEntry startTransmitCommand(Program& p) {
  p.transfer.transmitMode = TransferMode::Text;
  beep(p);
  printLine(p);
  printLine(p, "===TRANSMIT A FILE===");
  return askFileSpecification(p, FileCommand::Transmit);
}

LoopEntry startTransmission(Program& p) {
  TransferState& t = p.transfer;
  Transmission& x = t.transmission;
  x = Transmission{};
  // The file the prompt opened is read by record number as it is. Its length first:
  // the block count of XMODEM needs it.
  if (!trapped(p, Site::FileRead, Resume::CommandEnd,
               [&] { x.fileLength = p.printChannel.file.size(); })) {
    reopenPrintChannel(p);
    t.transmitMode = TransferMode::Text;
    return endCommand(p);
  }
  // The status line, and for XMODEM the count of blocks to go.
  t.transferStatus = transmitStatusText(t);
  showStatusLine(p, t.transferStatus);
  const bool xmodem = isXmodemMode(t.transmitMode);
  if (xmodem) showBlocksToSend(p);
  // Active before the start message: a start message the line refuses ends the
  // transmission as any refused send does.
  t.transmitActive = true;
  if (p.settings.messagesOn) {
    if (auto next = underTransmission(p, [&] { send(p, "\r0 '===START OF FILE===\a\r"); }))
      return *next;
  }
  if (xmodem) return startXmodemTransmit(p);
  if (isBinary(t)) printLine(p, "(sending file as binary...)");
  // The line's speed gives the minutes left that the progress figure shows.
  x.charsPerMinute = static_cast<std::uint64_t>(p.line.inForce.format.baud) * 6;
  return continueTransmission(p);
}

LoopEntry continueTransmission(Program& p) {
  TransferState& t = p.transfer;
  // An XMODEM transmission back in the terminal loop was interrupted.
  if (isXmodemMode(t.transmitMode)) return cancelXmodemTransmission(p);
  std::optional<int> command;
  if (auto next = underTransmission(p, [&] { command = goOn(p); })) return *next;
  if (!command) return stopTransmission(p, TransmissionEnd::Completed);
  t.cancelRequested = false;
  return LoopEntry{Entry::Command, {}, *command};
}

LoopEntry stopTransmission(Program& p, TransmissionEnd how) {
  TransferState& t = p.transfer;
  const bool completed = how == TransmissionEnd::Completed;
  t.transmitActive = false;
  t.transmitMode = TransferMode::Text;
  beep(p);
  printLine(p);
  printLine(p, completed ? "===END OF FILE  " + t.transmitFileName + "==="
                         : "===TRANSMISSION OF FILE " + t.transmitFileName + " TERMINATED===");
  // The file closed; the status line goes back to a receive's text, or to none.
  reopenPrintChannel(p);
  t.transferStatus = t.receiveActive ? receiveStatusText(t) : "";
  p.term.savedRow = p.screen.row();
  p.term.savedColumn = p.screen.column();
  refreshStatusLine(p);
  // The remote's message never carries the file's name; nothing goes to a line that is away.
  if (p.settings.messagesOn && !p.line.away)
    send(p, completed ? "65529 '===END OF FILE===\a\r"
                      : "\r===TRANSMISSION OF FILE  TERMINATED===    \a\r");
  return endCommand(p);
}

}  // namespace telvaro

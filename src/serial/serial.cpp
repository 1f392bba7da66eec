// The serial channel over whichever SerialDevice the platform hands out. The device only
// moves bytes and reports its modem lines; the open string, the handshake waits and
// XON/XOFF live here, so every device behaves alike.
#include "serial/serial.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "program/program.h"
#include "platform/failure.h"
#include "text/text.h"

namespace telvaro {

namespace {

constexpr char xonChar = 17;
constexpr char xoffChar = 19;
constexpr char carriageReturn = 13;
constexpr char lineFeed = 10;

constexpr double breakTicks = 3;

// What a device may stall on the way beyond the time its bytes need at the line's speed;
// a line that has not moved by then never will (a modem holding its line, a far end that
// stopped reading).
constexpr double stallSlackTicks = 2 * ticksPerSecond;

constexpr std::string_view parityLetters = "NOEMS";

[[noreturn]] void badOpenString(std::string_view openString, std::string_view why) {
  fail(code::badFileName,
       "open serial line \"" + std::string(openString) + "\": " + std::string(why));
}

std::vector<std::string_view> splitItems(std::string_view text) {
  std::vector<std::string_view> items;
  for (;;) {
    std::size_t comma = text.find(',');
    items.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    text.remove_prefix(comma + 1);
  }
}

// A whole item of decimal digits, at most `limit`.
bool parseNumber(std::string_view item, int limit, int& value) {
  if (item.empty() || item.size() > (limit > 999999 ? 7u : 6u)) return false;
  auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
  return error == std::errc() && end == item.data() + item.size() && value >= 0 && value <= limit;
}

// "CS", "DS", "CD" with an optional number of milliseconds; without one the wait is off.
bool parseWaitOption(std::string_view item, std::string_view name, int& ms) {
  if (item.substr(0, 2) != name) return false;
  item.remove_prefix(2);
  ms = 0;
  return item.empty() || parseNumber(item, 65535, ms);
}

void parseOption(std::string_view openString, std::string_view item, ParsedOpenString& parsed) {
  if (item == "RS") {
    parsed.format.raiseRts = false;
  } else if (item == "LF") {
    parsed.lineFeedAfterCr = true;
  } else if (item == "PE") {
    parsed.format.checkParity = true;
  } else if (!parseWaitOption(item, "CS", parsed.clearToSendMs) &&
             !parseWaitOption(item, "DS", parsed.dataSetReadyMs) &&
             !parseWaitOption(item, "CD", parsed.carrierDetectMs)) {
    badOpenString(openString, "unknown option \"" + std::string(item) + "\"");
  }
}

SerialDevice& openDevice(Program& p) {
  // A line that failed to open leaves the channel closed; what goes out then cannot reach
  // the modem, which the program reports as a device that does not answer.
  if (!p.line.isOpen()) fail(code::deviceTimeout, "send on a serial line that is not open");
  return *p.line.device;
}

// Waits until the handshake lines the open string asks for are up; a line still missing
// when its own wait has passed is a device timeout.
void awaitHandshake(Program& p, SerialDevice& device) {
  struct Wait {
    bool ModemSignals::*signal;
    int ms;
    const char* name;
  };
  const ParsedOpenString& line = p.line.inForce;
  const std::array<Wait, 3> waits = {{{&ModemSignals::clearToSend, line.clearToSendMs, "CTS"},
                                      {&ModemSignals::dataSetReady, line.dataSetReadyMs, "DSR"},
                                      {&ModemSignals::carrierDetect, line.carrierDetectMs, "CD"}}};
  constexpr double pollTicks = 0.25;
  const double start = p.os.clock.ticks();
  for (;;) {
    ModemSignals signals = device.signals();
    double now = p.os.clock.ticks();
    double nextDeadline = -1;
    for (const Wait& wait : waits) {
      if (wait.ms <= 0 || signals.*wait.signal) continue;
      double deadline = start + wait.ms * ticksPerSecond / 1000.0;
      if (now >= deadline) fail(code::deviceTimeout, std::string("send: no ") + wait.name);
      if (nextDeadline < 0 || deadline < nextDeadline) nextDeadline = deadline;
    }
    if (nextDeadline < 0) return;
    p.os.clock.pause(std::min(pollTicks, nextDeadline - now));
  }
}

// Ticks the line needs for `bytes` at its speed: a start bit, the data and parity bits and
// the stop bits each.
double lineTicks(const SerialLine& line, std::uint64_t bytes) {
  const LineFormat& format = line.inForce.format;
  const int bitsPerCharacter =
      1 + format.dataBits + (format.parity == 'N' ? 0 : 1) + format.stopBits;
  return static_cast<double>(bytes) * bitsPerCharacter / std::max(format.baud, 1) * ticksPerSecond;
}

// The device's pending output, failing with 24 once it has stood still for the time the
// bytes on their way need at the line's speed and the slack. Any change starts the bound
// again: what went down is a line that moves, and more handed to it needs its own time.
std::size_t pendingBacklog(Program& p) {
  SerialLine& line = p.line;
  const std::size_t pending = line.isOpen() ? line.device->pendingOutput() : 0;
  if (pending == 0) {
    line.backlog = {};
    return 0;
  }
  const double now = p.os.clock.ticks();
  if (pending != line.backlog.bytes)
    line.backlog = {pending,
                    std::max(now + lineTicks(line, pending), line.carriedBy) + stallSlackTicks};
  if (now >= line.backlog.deadline) {
    line.backlog.stuck = true;
    fail(code::deviceTimeout, "the line does not take what was sent");
  }
  return pending;
}

int millisUntil(Program& p, double tick) {
  const double ticks = tick - p.os.clock.ticks();
  return std::max(static_cast<int>(std::ceil(ticks / ticksPerSecond * 1000)), 1);
}

}  // namespace

ParsedOpenString parseOpenString(std::string_view openString) {
  std::vector<std::string_view> items = splitItems(openString);
  if (items.size() < 4) badOpenString(openString, "too few items");
  ParsedOpenString parsed;
  std::string_view first = items[0];
  if (first.substr(0, 5) != "COM1:" && first.substr(0, 5) != "COM2:")
    badOpenString(openString, "no such device");
  parsed.device = std::string(first.substr(0, 5));

  int baud = 0;
  if (!parseNumber(first.substr(5), highestLineSpeed, baud) || !validLineSpeed(baud))
    badOpenString(openString, "speed");
  parsed.format.baud = baud;

  char parity = items[1].size() == 1 ? upperCase(items[1][0]) : '?';
  if (parityLetters.find(parity) == std::string_view::npos) badOpenString(openString, "parity");
  parsed.format.parity = parity;

  int dataBits = 0;
  int lowest = parity == 'N' ? 5 : 4;
  if (!parseNumber(items[2], 8, dataBits) || dataBits < lowest || dataBits > lowest + 3)
    badOpenString(openString, "data bits");
  parsed.format.dataBits = dataBits;

  int stopBits = 0;
  if (!parseNumber(items[3], 2, stopBits) || stopBits < 1) badOpenString(openString, "stop bits");
  parsed.format.stopBits = stopBits;

  for (std::size_t i = 4; i < items.size(); ++i) parseOption(openString, items[i], parsed);
  // Without request-to-send raised there is nothing for the modem to answer with CTS.
  if (!parsed.format.raiseRts) parsed.clearToSendMs = 0;
  return parsed;
}

std::string dataFormatCommand(const LineParameters& line) {
  struct FormatCommand {
    char parity;
    const char* command;
  };
  static constexpr std::array<FormatCommand, 3> byParity = {
      {{'E', "F 3"}, {'O', "F 2"}, {'S', "F 1"}}};
  if (line.dataBits == "8") return "F 4";
  // The open string takes the parity in either case; the modem must get the same format.
  char parity = line.parity.size() == 1 ? upperCase(line.parity[0]) : ' ';
  for (const FormatCommand& row : byParity)
    if (row.parity == parity) return row.command;
  return "F 0";
}

void openSerialLine(Program& p) {
  closeSerialLine(p);
  ParsedOpenString parsed = parseOpenString(p.settings.openString);
  std::unique_ptr<SerialDevice> device = p.os.serialPorts.device(parsed.device);
  p.line.queue.clear();
  device->open(parsed.format, p.line.queue);
  if (p.ansi.on) device->announceTerminal(terminalType(p.ansi));
  p.line.inForce = std::move(parsed);
  p.line.device = std::move(device);
  p.line.openedLine = p.settings.current;
  p.line.openedWith = p.settings.openString;
  p.line.openedAt = p.os.clock.localTime();
  p.line.xoffsSent = 0;
  p.line.sentSinceIdle = 0;
  p.line.carriedBy = 0;
  p.line.backlog = {};
  p.line.dtrUp = true;
  p.line.rtsUp = p.line.inForce.format.raiseRts;
  p.line.linesSeen.reset();
  if (p.line.watchLines) p.line.device->watchModemLines(true);
}

void closeSerialLine(Program& p) {
  p.line.away = false;
  if (!p.line.isOpen()) return;
  // The channel counts as closed even when the device fails on the way down.
  std::unique_ptr<SerialDevice> device = std::move(p.line.device);
  device->close();
}

bool receiveEmpty(Program& p) {
  return p.line.queue.size() == 0;
}

bool receiveWaiting(Program& p) {
  return !receiveEmpty(p) || p.line.queue.errorWaiting() || p.line.queue.presenceChanged() ||
         p.line.queue.modemLinesTold();
}

PresenceChange takeLineChange(Program& p) {
  PresenceChange change = p.line.queue.takePresenceChange();
  if (!change.wentAway && !change.cameBack) return change;
  p.line.changedAt = timeOfDayText(p.os.clock.localTime());
  p.line.away = !change.cameBack;
  return change;
}

void receiveArrived(Program& p) {
  p.line.queue.fill();
}

int receiveCount(Program& p) {
  return static_cast<int>(std::min<std::size_t>(p.line.queue.size(), 255));
}

int receiveFree(Program& p) {
  return static_cast<int>(p.line.queue.freeSpace());
}

std::string receiveRead(Program& p, int n) {
  if (p.line.queue.takeOverflow()) fail(code::bufferOverflow, "receive: queue overflow");
  if (p.line.queue.takeLineError()) fail(code::deviceIoError, "receive: line error");
  return p.line.queue.take(static_cast<std::size_t>(std::max(n, 0)));
}

void send(Program& p, std::string_view text) {
  if (!p.line.inForce.lineFeedAfterCr || text.find(carriageReturn) == std::string_view::npos)
    return sendRaw(p, text);
  std::string withFeeds;
  for (char c : text) {
    withFeeds += c;
    if (c == carriageReturn) withFeeds += lineFeed;
  }
  sendRaw(p, withFeeds);
}

void sendRaw(Program& p, std::string_view bytes) {
  SerialDevice& device = openDevice(p);
  awaitHandshake(p, device);
  // A line that has stopped taking what it was given takes nothing more.
  pendingBacklog(p);
  device.write(bytes);
  SerialLine& line = p.line;
  line.sentSinceIdle += bytes.size();
  line.carriedBy = std::max(line.carriedBy, p.os.clock.ticks()) + lineTicks(line, bytes.size());
  // What the device could not pass on now starts its own bound.
  pendingBacklog(p);
}

void sendModemSetup(Program& p) {
  send(p, p.settings.modemCommand + dataFormatCommand(p.settings.current) + "\r");
}

namespace {

// A line that takes a new format as it stands (a call to a remote serial port) gets it
// without a close, which would hang up, and without the modem set-up, which would reach
// the remote port as data; the counts go on. False: the line is to be closed and opened.
bool reformatInPlace(Program& p) {
  if (!p.line.isOpen() || p.line.away || !p.line.device->reformatsInPlace()) return false;
  ParsedOpenString parsed = parseOpenString(p.settings.openString);
  if (parsed.device != p.line.inForce.device) return false;
  p.line.device->reformat(parsed.format);
  p.line.inForce = std::move(parsed);
  p.line.openedLine = p.settings.current;
  p.line.openedWith = p.settings.openString;
  return true;
}

// reconfigureLine (2): the modem hears the new format while it still listens at the old.
void announceNewFormat(Program& p) {
  if (p.line.isOpen())
    send(p, p.settings.modemCommand + dataFormatCommand(p.settings.current) + "\r\r");
}

// reconfigureLine (3) and (4).
void reopenWithSetup(Program& p) {
  openSerialLine(p);
  sendModemSetup(p);
}

}  // namespace

void reconfigureLine(Program& p) {
  if (reformatInPlace(p)) return;
  announceNewFormat(p);
  reopenWithSetup(p);
}

void sendXoff(Program& p) {
  if (p.term.xoffSent) return;
  send(p, std::string_view(&xoffChar, 1));
  p.term.xoffSent = true;
  ++p.line.xoffsSent;
}

void sendXonIfIdle(Program& p) {
  if (!p.term.xoffSent || !receiveEmpty(p)) return;
  if (p.line.xonGate && p.line.xonGate(p)) return;
  p.term.xoffSent = false;
  send(p, std::string_view(&xonChar, 1));
}

void switchLine(Program& p, const LineParameters& line, const std::string& openString,
                LineChange change) {
  // A caller may have put the new defaults in the working settings already; before any
  // open has succeeded, the settings are all there is.
  const bool opened = !p.line.openedWith.empty();
  const LineParameters lastWorked = opened ? p.line.openedLine : p.settings.current;
  const std::string lastOpenString = opened ? p.line.openedWith : p.settings.openString;
  p.settings.current = line;
  p.settings.openString = openString;
  bool reopening = false;
  try {
    if (change == LineChange::InPlaceWhereItCan && reformatInPlace(p)) return;
    announceNewFormat(p);
    reopening = true;
    reopenWithSetup(p);
  } catch (const Failure&) {
    p.settings.current = lastWorked;
    p.settings.openString = lastOpenString;
    // Before the reopen the old line is still open as it was.
    if (reopening) {
      try {
        reopenWithSetup(p);
      } catch (const Failure&) {
        // The refusal is what the caller reports; the line then stays closed.
      }
    }
    throw;
  }
}

void sendBreak(Program& p) {
  if (p.line.isOpen()) p.line.device->setBreak(true);
  p.os.clock.pause(breakTicks);
  if (p.line.isOpen()) p.line.device->setBreak(false);
}

namespace {

void setControlLine(Program& p, LineAction::Line which, bool up) {
  const bool dtr = which == LineAction::Line::Dtr;
  (dtr ? p.line.dtrUp : p.line.rtsUp) = up;
  if (p.line.isOpen())
    p.line.device->setControlLine(
        dtr ? SerialDevice::ControlLine::Dtr : SerialDevice::ControlLine::Rts, up);
}

}  // namespace

void controlLine(Program& p, const LineAction& action) {
  const double ticks = action.millis * ticksPerSecond / 1000.0;
  if (action.line == LineAction::Line::Break) {
    if (p.line.isOpen()) p.line.device->setBreak(true);
    p.os.clock.pause(ticks);
    if (p.line.isOpen()) p.line.device->setBreak(false);
    return;
  }
  const bool up = action.line == LineAction::Line::Dtr ? p.line.dtrUp : p.line.rtsUp;
  switch (action.change) {
    case LineAction::Change::Set:
      return setControlLine(p, action.line, true);
    case LineAction::Change::Clear:
      return setControlLine(p, action.line, false);
    case LineAction::Change::Pulse:
      setControlLine(p, action.line, !up);
      p.os.clock.pause(ticks);
      return setControlLine(p, action.line, up);
  }
}

void watchModemLines(Program& p, bool on) {
  p.line.watchLines = on;
  p.line.linesSeen.reset();
  if (p.line.isOpen()) p.line.device->watchModemLines(on);
  p.line.queue.takeModemLines();
}

std::string takeModemLinesReport(Program& p) {
  const std::optional<ModemLinesChange> change = p.line.queue.takeModemLines();
  if (!change || !p.line.watchLines) return {};
  const std::optional<std::uint8_t> before = std::exchange(p.line.linesSeen, change->lines);
  const bool carrier = (change->lines & modemLine::carrierDetect) != 0;
  std::string what;
  if (change->rang) what = "RING";
  if (before && ((*before & modemLine::carrierDetect) != 0) != carrier)
    what += std::string(what.empty() ? "" : ", ") + (carrier ? "DCD ON" : "DCD OFF");
  if (what.empty()) return {};
  return what + " at " + timeOfDayText(p.os.clock.localTime()) + " - " + p.line.inForce.device;
}

void waitTransmitterIdle(Program& p) {
  // A twentieth of a tick between looks: the wait ends within about 3 ms of the last bit.
  constexpr double pollTicks = 0.05;
  // Long enough for everything handed to the line since it was last seen idle to go out.
  const double deadline =
      p.os.clock.ticks() + lineTicks(p.line, p.line.sentSinceIdle) + stallSlackTicks;
  while (p.line.isOpen() && !p.line.device->transmitterIdle()) {
    if (p.os.clock.ticks() >= deadline) fail(code::deviceTimeout, "transmitter does not empty");
    p.os.clock.pause(pollTicks);
  }
  p.line.sentSinceIdle = 0;
}

OutputWait outputWait(Program& p, std::size_t ahead) {
  SerialLine& line = p.line;
  const std::size_t pending = pendingBacklog(p);
  if (pending <= ahead) return {};
  const double now = p.os.clock.ticks();
  const double ticks = std::min(lineTicks(line, pending - ahead), line.backlog.deadline - now);
  return {false, millisUntil(p, now + ticks), line.device->watchOutput(ahead)};
}

int checkHeldOutput(Program& p) {
  if (p.line.backlog.bytes == 0 || p.line.backlog.stuck) return -1;
  if (pendingBacklog(p) == 0) return -1;
  return millisUntil(p, p.line.backlog.deadline);
}

}  // namespace telvaro

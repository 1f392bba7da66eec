// The line's health on demand: a box at the top right, rows from 1, columns 39 to 78,
// in the manner of the elapsed-time box and drawn over whatever the terminal shows there.
// One row a figure, label in the normal colours and value highlighted; what the queue,
// the device and the serial channel counted since the line was last opened. It is a
// snapshot: the key again shows it afresh.
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "console/console.h"

namespace telvaro {

namespace {

constexpr int boxColumn = 39, boxRight = 78;
constexpr std::size_t labelWidth = 10;
constexpr int valueColumn = boxColumn + 3 + static_cast<int>(labelWidth);
constexpr std::size_t valueWidth = boxRight - valueColumn;

struct HealthRow {
  std::string label, value;
};

// A value that does not fit keeps its end, where a path or an address says most.
std::string fittedTail(std::string text) {
  if (text.size() <= valueWidth) return text;
  return " ..." + text.substr(text.size() - (valueWidth - 4));
}

std::string count(std::uint64_t n, std::string_view unit = {}) {
  return numberText(static_cast<long long>(n)) + std::string(unit);
}

std::string clockText(const std::tm& time) {
  char text[16];
  std::snprintf(text, sizeof text, " %02d:%02d:%02d", time.tm_hour % 100, time.tm_min % 100,
                time.tm_sec % 100);
  return text;
}

// "CTS 1 DSR 1 DCD 0 RI 0": each modem-status line up (1) or down (0).
std::string modemLinesText(const ModemLineState& lines) {
  const std::pair<const char*, bool> named[] = {{"CTS", lines.clearToSend},
                                                {"DSR", lines.dataSetReady},
                                                {"DCD", lines.carrierDetect},
                                                {"RI", lines.ringIndicator}};
  std::string text;
  for (const auto& [name, up] : named) text += std::string(" ") + name + (up ? " 1" : " 0");
  return text;
}

void addCounts(std::vector<HealthRow>& rows, Program& p, const DeviceHealth& device) {
  const QueueTally tally = p.line.queue.tally();
  rows.push_back({"Open since", clockText(p.line.openedAt)});
  rows.push_back({"Received", count(tally.received, "bytes")});
  rows.push_back({"Sent", count(device.bytesSent, "bytes")});
  // The driver's counts, where it keeps them.
  const std::optional<LineErrorCounts>& e = device.errors;
  auto driverCount = [&](long LineErrorCounts::*field) {
    return e ? numberText((*e).*field) : std::string(" n/a");
  };
  rows.push_back({"Overrun", driverCount(&LineErrorCounts::overrun)});
  rows.push_back({"Framing", driverCount(&LineErrorCounts::framing)});
  rows.push_back({"Parity", driverCount(&LineErrorCounts::parity)});
  rows.push_back({"Breaks", driverCount(&LineErrorCounts::breaks)});
  rows.push_back({"XOFFs sent", count(static_cast<std::uint64_t>(p.line.xoffsSent))});
  rows.push_back({"Queue peak", count(tally.highestFill, "of") + count(ReceiveQueue::capacity)});
  std::string overflows = count(tally.overflows);
  if (tally.bytesLost > 0) overflows += "(" + std::to_string(tally.bytesLost) + " bytes lost)";
  rows.push_back({"Overflows", overflows});
  if (device.lines) rows.push_back({"Lines", modemLinesText(*device.lines)});
}

void addCall(std::vector<HealthRow>& rows, const NetworkCallHealth& call) {
  const bool remote = !call.remote.empty();
  const bool options = remote && call.telnet && !call.ourOptions.empty();
  rows.push_back({"Modem", " " + call.mode});
  rows.push_back({"Remote", fittedTail(" " + (remote ? call.remote : std::string("none")))});
  rows.push_back({"Protocol", !remote       ? " -"
                              : call.port   ? " RFC 2217 serial port"
                              : call.telnet ? " telnet"
                                            : " raw TCP"});
  rows.push_back({"We do", " " + (options ? call.ourOptions : std::string("-"))});
  rows.push_back({"Host does", " " + (options ? call.hostOptions : std::string("-"))});
  if (call.port)
    rows.push_back({"Port", call.port->taken ? " format sent" : " asked, no answer yet"});
}

std::vector<HealthRow> healthRows(Program& p) {
  std::vector<HealthRow> rows;
  if (!p.line.isOpen()) {
    rows.push_back({"Line", " " + p.settings.openString});
    rows.push_back({"Device", " not open"});
    return rows;
  }
  rows.push_back({"Line", " " + p.line.openedWith});
  const DeviceHealth device = p.line.device->health();
  std::string name = device.device.empty() ? std::string("?") : device.device;
  if (!device.state.empty()) name += " (" + device.state + ")";
  rows.push_back({"Device", fittedTail(" " + name)});
  addCounts(rows, p, device);
  if (device.call) addCall(rows, *device.call);
  return rows;
}

void drawRow(Program& p, int row, const HealthRow& content) {
  normalColours(p);
  printAt(p, row, boxColumn, "\xb3  " + padded(content.label, labelWidth));
  highlightColours(p);
  // A host path may hold any byte: shown as a glyph, never acted on.
  showControlText(p, padded(content.value, valueWidth), valueWidth, CrShown::Highlighted);
  normalColours(p);
  printAt(p, row, boxRight, "\xb3");
}

}  // namespace

LoopEntry showLineHealth(Program& p) {
  const std::vector<HealthRow> rows = healthRows(p);
  constexpr std::size_t inside = boxRight - boxColumn - 1;
  const std::string title = "\xcd\xcd Line health ";
  normalColours(p);
  printAt(p, 1, boxColumn,
          boxLine('\xd5', title + std::string(inside - title.size(), '\xcd'), inside, '\xb8'));
  int row = 2;
  for (const HealthRow& content : rows) drawRow(p, row++, content);
  printAt(p, row, boxColumn, boxLine('\xc0', std::string(inside, '\xcd'), inside, '\xd9'));
  locate(p, p.term.savedRow, p.term.savedColumn);
  return {};
}

}  // namespace telvaro

// The record of the one serial channel: the line in force, its receive queue and device,
// and the open string it was opened with, taken apart.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/platform.h"
#include "platform/receive_queue.h"
#include "program/settings_state.h"

namespace telvaro {

struct Program;

// An open string taken apart: "COM1:300,E,7,1,CS,DS".
struct ParsedOpenString {
  std::string device;  // "COM1:" or "COM2:"
  LineFormat format;
  int clearToSendMs = 1000;  // 0: not checked
  int dataSetReadyMs = 1000;
  int carrierDetectMs = 0;
  bool lineFeedAfterCr = false;
  bool operator==(const ParsedOpenString&) const = default;
};

// Runs where XON would go out; true when it took the release over (the capture writes
// out what it holds first, then releases the remote itself).
using XonGate = bool (*)(Program& p);

struct SerialLine {
  ReceiveQueue queue;
  std::unique_ptr<SerialDevice> device;  // null while closed
  ParsedOpenString inForce;              // the open string the line was opened with
  // The line parameters and open string of the last open that succeeded: what a refused
  // switch goes back to, whatever the working settings say by then.
  LineParameters openedLine;
  std::string openedWith;
  XonGate xonGate = nullptr;
  // Since the line was last opened, for the line-health box.
  std::tm openedAt{};  // the time of day
  int xoffsSent = 0;
  // Bytes handed to the device since its transmitter was last seen empty: what bounds the
  // wait for it to empty.
  std::uint64_t sentSinceIdle = 0;
  // The tick by which the line, at its speed, has carried everything handed to it: what
  // is on its way includes what a device passed on beyond its own count (a pty's far end,
  // a bridge), which only the speed tells.
  double carriedBy = 0;
  // The device's pending output when it was last seen to change, and the tick by which it
  // must change again; 0 bytes: nothing pending. Stuck: it did not, and that was reported.
  struct Backlog {
    std::size_t bytes = 0;
    double deadline = 0;
    bool stuck = false;
  } backlog;
  // The tty behind the open line went away (unplugged, hung up) and has not come back.
  bool away = false;
  std::string changedAt;  // when it last went away or came back, hh:mm:ss
  // Changes of DCD and RI are shown on row 25 (Alt-B's W, --watch-lines); the lines as
  // last told since the open.
  bool watchLines = false;
  std::optional<std::uint8_t> linesSeen;
  // DTR and RTS as the program last put them: up at each open (RTS not with "RS").
  bool dtrUp = true, rtsUp = true;
  // What the command line asks of the line once it is open at start-up, in order.
  std::vector<LineAction> atStart;
  bool isOpen() const { return device != nullptr; }
};

}  // namespace telvaro

// The program's shared records and the one context that holds them with the platform.
// Every operation takes a Program&; there are no other globals. Each subsystem keeps its
// state in one record of this folder; start-up resets them with `= {}`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/screen/ansi.h"
#include "platform/screen/screen.h"
#include "program/bench_state.h"
#include "program/command_state.h"
#include "program/dialing_state.h"
#include "program/error_state.h"
#include "program/file_channels.h"
#include "program/function_keys.h"
#include "program/serial_line.h"
#include "program/settings_state.h"
#include "program/transfer_state.h"

namespace telvaro {

struct TerminalState {
  bool printoutOn = false;
  std::string printBuffer;  // text waiting for the printer
  bool splitScreenOn = false;
  std::string typedLine;
  int typingColumn = 1;
  bool xoffSent = false;
  std::int16_t marginColumn = 0;  // characters typed since the last carriage return
  int savedRow = 1, savedColumn = 1;
  std::string statusText;
  bool tempKeyResume = false;
  int pendingKey = -1;  // readKey's second character of an extended key, -1: none
  // Beeps that follow one another with no pause between them (refused keys of a paste).
  int beepsInRun = 0;
  double beepRunEnd = -1e9;  // clock ticks when the last beep of the run ended
  // The look for a ZMODEM start (protocols/zmodem.h, watchForZmodem): what it holds back
  // and the asterisks just shown; the header type it saw, for the receive steps to act on.
  std::string zmodemHeld, zmodemStars;
  char zmodemSeen = 0;
};

// When the host terminal was last brought up to date.
struct DisplayPacing {
  double lastPresent = -1e9;                              // clock ticks of the last flush
  double previousPresent = -1e9;                          // and of the one before it
  std::uint64_t presentedGeneration = ~std::uint64_t{0};  // the screen as last flushed
  // Received bytes counted at the last flush, and how many came in the frame before it.
  std::uint64_t arrivedAtPresent = 0, arrivedInFrame = 0;
  bool lineTrickling = false;  // the last read at a frame's time brought bytes
};

// What the command line asked for the run; start-up leaves it as it is.
struct RunOptions {
  // A ZMODEM start seen in the terminal starts the transfer (Alt-U, --zmodem-auto). Off,
  // as it starts, the start shows as text like any received byte.
  bool zmodemAutoStart = false;
};

// The ANSI emulation of received text: off unless switched on (Alt-A, --ansi), as ANSI-BBS
// or as a VT100. Made anew, in the normal colours of the time, at the first text after it
// is switched on.
struct AnsiState {
  bool on = false;
  AnsiFlavour flavour = AnsiFlavour::Bbs;
  bool ready = false;  // the emulation below belongs to this time on
  AnsiEmulation emulation;
};

// What the line's device is told the program is: "ANSI", "VT100", or nothing while off.
inline std::string_view terminalType(const AnsiState& ansi) {
  if (!ansi.on) return {};
  return ansi.flavour == AnsiFlavour::Vt ? "VT100" : "ANSI";
}

struct Program {
  explicit Program(Platform& platform) : os(platform) {}

  Platform& os;
  RunOptions options;
  Screen screen;
  DisplayPacing pacing;
  TerminalState term;
  TransferState transfer;
  CaptureBuffer capture;
  PrintChannel printChannel;
  CaptureChannel captureChannel;
  DefaultsTable defaults;
  WorkingSettings settings;
  SerialLine line;
  FunctionKeyTable keys;
  KeyDirectoryState keyDirectory;
  CommandState commands;
  DialingState dialing;
  ErrorState errors;
  BenchView bench;
  AnsiState ansi;
};

}  // namespace telvaro

// The program's shared records and the one context that holds them with the platform.
// Every operation takes a Program&; there are no other globals.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/screen.h"
#include "fkeys/fkeys.h"
#include "platform/platform.h"
#include "serial/serial.h"
#include "settings/settings.h"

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
};

struct TransferState {
  bool receiveActive = false;
  std::string receiveMode, receiveFileName, lastReceiveName;
  bool transmitActive = false;
  std::string transmitMode, transmitFileName, lastTransmitName;
  std::string pacingPrompt;
  int pacingSeconds = 0;
  std::string viewFileName, lastViewName, lastSpec;
  bool cancelRequested = false;
};

// Five slots of up to 255 received characters, written out while the remote is stopped.
struct CaptureBuffer {
  std::array<std::string, 5> slot;
  int used = 0;
  bool holding = false;
};

struct Program {
  explicit Program(Platform& platform) : os(platform) {}

  Platform& os;
  Screen screen;
  TerminalState term;
  TransferState transfer;
  CaptureBuffer capture;
  DefaultsTable defaults;
  WorkingSettings settings;
  SerialLine line;
  FunctionKeyTable keys;
  std::array<std::string, 11> tempAltKeys;  // index 1 to 10
  std::string lastDialedNumber, lastDialedName;
  std::string typedEntryNumber;  // the directory entry as typed at the dial prompt
  std::string callStartTime = "--";
  std::int16_t commandCode = 0;

  // The print channel: the printer during printout (the transmit or view file later).
  std::unique_ptr<Printer> printer;

  // The fatal report of a non-recoverable end, for the host terminal once it is restored.
  std::string finalReport;

  bool inTrap = false;        // a rule is running: a second failure is fatal
  double lastPresent = -1e9;  // clock ticks of the last display flush
  std::uint64_t presentedGeneration = ~std::uint64_t{0};  // the screen as last flushed
};

}  // namespace telvaro

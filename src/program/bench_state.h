// The bench views: time stamps on received lines, the hex view and the session log. Set
// from the command line and by their keys; start-up's reset of the shared records leaves
// them as they are, so a restart after a failure keeps them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/session_log.h"

namespace telvaro {

enum class StampMode { Off, Screen, ScreenAndCapture };

struct BenchView {
  StampMode stamps = StampMode::Off;
  bool screenStampDue = true;   // the next received character starts a line on the screen
  bool captureStampDue = true;  // and in the capture
  // Where the last received character left the cursor, and the screen's scroll count then:
  // a cursor at column 1 anywhere else (a message, the screen cleared) starts a line too.
  int receivedRow = 0, receivedColumn = 0;
  std::uint64_t receivedScrolls = 0;

  bool hexOn = false;
  std::uint64_t hexOffset = 0;  // bytes shown in the hex view before the row being filled
  std::string hexRow;           // that row's bytes, fewer than 16
  // Where the row being filled was drawn (its row, and the scroll count then).
  int hexScreenRow = 0;
  std::uint64_t hexScrolls = 0;

  // The session log, while it runs; what --log and --log-time asked for.
  std::unique_ptr<SessionLog> log;
  std::filesystem::path logPath;
  bool logStamped = false;
  double logFlushedAt = -1e9;  // clock ticks of the last write on quiet
};

}  // namespace telvaro

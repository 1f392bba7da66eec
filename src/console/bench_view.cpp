/*
 * Draws received bytes as hex rows and runs the session log, with the state of both in p.bench. A
 * hex row can fill over several calls, so showHex notes where it left the cursor and goes on there
 * only if nothing has moved since. The log is fed by a tap on the line's queue; p.bench owns it,
 * and the tap comes off before the log is destroyed.
 */
#include "console/bench_view.h"

#include <algorithm>

#include "console/console.h"
#include "platform/failure.h"
#include "text/bench_text.h"

namespace telvaro {

namespace {

// Where a row being filled leaves the cursor: after its sixteen glyph columns.
constexpr int hexCursorColumn = hexGlyphColumn + static_cast<int>(hexRowBytes);

// The scroll count catches output that scrolled the screen yet left the cursor on the same cell:
// the row itself has then moved up.
bool hexRowWhereLeft(const Program& p) {
  const BenchView& v = p.bench;
  return p.screen.row() == v.hexScreenRow && p.screen.column() == hexCursorColumn &&
         p.screen.scrollCount() == v.hexScrolls;
}

// The row's cells from column 1 in the current colours, the rest of the row blank. Written
// into the row at once (a flood draws one per 16 bytes); the cursor's move that follows
// marks the screen changed.
void drawHexRow(Program& p, int row, const std::string& text) {
  Screen::Row& cells = p.screen.line(row);
  const std::uint8_t attribute = p.screen.attribute();
  for (std::size_t at = 0; at < cells.size(); ++at)
    cells[at] =
        Cell{at < text.size() ? static_cast<std::uint8_t>(text[at]) : std::uint8_t{' '}, attribute};
}

}  // namespace

std::string stampNow(Program& p) {
  // One clock reading supplies both parts, so the milliseconds belong to the same second.
  const LocalTimeMillis now = p.os.clock.localTimeMillis();
  return stampText(now.time, now.millis);
}

std::string forCapture(Program& p, std::string_view text) {
  if (p.bench.stamps != StampMode::ScreenAndCapture) return std::string(text);
  return stampLines(text, p.bench.captureStampDue, stampNow(p));
}

void showHex(Program& p, std::string_view bytes) {
  BenchView& v = p.bench;
  Screen& s = p.screen;
  while (!bytes.empty()) {
    const bool goOn = !v.hexRow.empty() && hexRowWhereLeft(p);
    // A row starts at column 1 of rows 1 to 24.
    if (!goOn && (s.column() != 1 || s.row() == Screen::rows)) s.write('\r');
    // With 10 bytes held and 20 arriving, 6 fill the row, the offset grows by 16, and the next
    // pass starts a row with the other 14.
    const std::size_t taken = std::min(hexRowBytes - v.hexRow.size(), bytes.size());
    v.hexRow.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    // Read after the carriage return above, which may have changed the row.
    const int row = goOn ? v.hexScreenRow : s.row();
    drawHexRow(p, row, hexRowText(v.hexOffset, v.hexRow));
    if (v.hexRow.size() == hexRowBytes) {
      v.hexOffset += hexRowBytes;
      v.hexRow.clear();
      s.moveTo(row, hexCursorColumn);
      s.write('\r');
    } else {
      s.moveTo(row, hexCursorColumn);
      v.hexScreenRow = row;
      v.hexScrolls = s.scrollCount();
    }
  }
}

void endHexView(Program& p) {
  BenchView& v = p.bench;
  // If the cursor is elsewhere, other output has already left the row, and no new line is added.
  if (!v.hexRow.empty() && hexRowWhereLeft(p)) p.screen.write('\r');
  v.hexOn = false;
  v.hexOffset = 0;
  v.hexRow.clear();
}

void showModeMark(Program& p) {
  if (p.bench.stamps == StampMode::Off) return;
  highlightColours(p);
  p.screen.put(25, 1, p.bench.stamps == StampMode::Screen ? 't' : 'T');
  normalColours(p);
}

std::string startSessionLog(Program& p) {
  BenchView& v = p.bench;
  try {
    v.log = SessionLog::open(v.logPath.empty() ? std::filesystem::path(".") : v.logPath,
                             v.logStamped, p.os.clock);
  } catch (const Failure& failure) {
    // The tap is not set yet, so the queue never gets a log that failed to open.
    return failure.what();
  }
  p.line.queue.setTap(v.log.get());
  v.logFlushedAt = p.os.clock.ticks();
  return {};
}

void stopSessionLog(Program& p) {
  p.line.queue.setTap(nullptr);
  if (p.bench.log) p.bench.log->flush();
  p.bench.log.reset();
}

bool flushSessionLog(Program& p, bool idle) {
  BenchView& v = p.bench;
  if (!v.log || !v.log->holding()) return false;
  const double now = p.os.clock.ticks();
  if (!idle && now - v.logFlushedAt < ticksPerSecond) return false;
  v.log->flush();
  v.logFlushedAt = now;
  return noteSessionLogFailure(p);
}

bool noteSessionLogFailure(Program& p) {
  BenchView& v = p.bench;
  if (!v.log || v.log->failure().empty()) return false;
  // Built before the reset, because the reason and the path come from the log.
  const std::string report = "LOG STOPPED - " + v.log->failure() + ": " + v.log->path().string();
  p.line.queue.setTap(nullptr);
  v.log.reset();
  // showStatusLine overwrites the saved position with the current cursor, so the earlier one is
  // put back for whoever still needs it.
  const int row = p.term.savedRow, column = p.term.savedColumn;
  showStatusLine(p, report);
  p.term.savedRow = row;
  p.term.savedColumn = column;
  return true;
}

}  // namespace telvaro

// The small file commands of the terminal: view a text file page by page, delete a file
// after showing its first lines, append a copy of the screen to the screen-dump file.
#include <optional>
#include <string>

#include "console/channels.h"
#include "transfer/command_end.h"
#include "console/console.h"
#include "program/program.h"
#include "errors/errors.h"
#include "platform/pc_keys.h"
#include "transfer/transfer.h"

namespace telvaro {

namespace {

constexpr int pageRows = 20;
constexpr int dumpColumns = 79;

// The lines of a text file on a channel, in order. A line ends at a carriage return (a
// line feed right after it belongs to it) or at a lone line feed. A longer line than a
// page holds comes in pieces of a page, so a file without line ends is never held whole.
// The file is read as far as it reached when the reader started; `cut` tells that it
// ended sooner (something else shortened it meanwhile).
class LineReader {
 public:
  static constexpr std::size_t pieceLength = pageRows * 80;

  explicit LineReader(const DiskFile& file) : file_(file), length_(file.size()) {}

  bool atEnd() { return !fill(); }
  bool cut() const { return cut_; }

  std::string next() {
    std::string line;
    while (line.size() < pieceLength && fill()) {
      const char c = buffer_[at_++];
      if (c == '\r' || c == '\n') {
        if (c == '\r' && fill() && buffer_[at_] == '\n') ++at_;
        return line;
      }
      line += c;
    }
    // A piece that stops right before its line end takes the line end with it.
    if (fill() && (buffer_[at_] == '\r' || buffer_[at_] == '\n')) next();
    return line;
  }

 private:
  static constexpr std::size_t chunk = 4096;

  // True when a byte is waiting in the buffer.
  bool fill() {
    if (at_ < buffer_.size()) return true;
    if (position_ >= length_) return false;
    buffer_ = file_.read(
        position_, static_cast<std::size_t>(std::min<std::uintmax_t>(chunk, length_ - position_)));
    at_ = 0;
    if (buffer_.empty()) {
      cut_ = true;
      length_ = position_;
      return false;
    }
    position_ += buffer_.size();
    return true;
  }

  const DiskFile& file_;
  std::uintmax_t length_;
  std::uintmax_t position_ = 0;  // of the byte after the buffer
  std::string buffer_;
  std::size_t at_ = 0;
  bool cut_ = false;
};

// Space for the next page (true), Alt-V to stop (false); any other key beeps.
bool nextPageWanted(Program& p) {
  for (;;) {
    const char key = readKey(p);
    if (key == ' ') return true;
    if (key == '\0' && static_cast<std::uint8_t>(readKey(p)) == key::altV) return false;
    beep(p);
  }
}

// The view's pages, each waiting for a key: true at the end of the file, false when
// stopped with Alt-V.
bool showPages(Program& p, LineReader& reader) {
  for (;;) {
    for (int rows = 1; rows <= pageRows; ++rows) {
      if (reader.atEnd()) {
        if (reader.cut())
          fail(code::inputPastEnd, "read past the end of " + p.transfer.viewFileName);
        return true;
      }
      const std::string line = reader.next();
      // A line of a row's width or more wraps by itself and counts the rows it takes.
      if (line.size() < 80) {
        printLine(p, line);
      } else {
        print(p, line);
        if (line.size() > 80) rows += static_cast<int>(line.size() / 80);
      }
    }
    if (!nextPageWanted(p)) return false;
  }
}

// The block a dump appends: the 24 rows of 79 characters, the rules and the dated line.
std::string dumpBlock(Program& p, const std::tm& now) {
  std::string block;
  for (int row = 1; row <= Screen::scrollRows; ++row)
    block += p.screen.rowText(row).substr(0, dumpColumns) + "\r\n";
  block += std::string(dumpColumns, '-') + "\r\n";
  block += "===TELVARO SCREENDUMP - " + dateText(now) + " at " + timeOfDayText(now) + "===\r\n";
  block += std::string(dumpColumns, '=') + "\r\n";
  return block;
}

}  // namespace

LoopEntry startViewCommand(Program& p) {
  showFreeSpace(p, p.settings.loggedDrive);
  beep(p);
  printLine(p);
  printLine(p, "===VIEW A FILE===");
  return askFileSpecification(p, FileCommand::View);
}

LoopEntry startView(Program& p) {
  const TransferState& t = p.transfer;
  showStatusLine(p,
                 " Viewing " + t.lastViewName + "  Hit <space> to continue  (Alt-V to terminate)");
  for (int i = 0; i < 3; ++i) printLine(p);
  bool completed = false;
  // A read past the end is the end of the file; any other failure ends the view.
  const std::optional<Resume> failed =
      trappedAt(p, Site::ViewFile, {Resume::ViewEnd, Resume::CommandEnd}, [&] {
        LineReader reader(p.printChannel.file);
        completed = showPages(p, reader);
      });
  if (failed) completed = *failed == Resume::ViewEnd;
  beep(p);
  printLine(p);
  printLine(p, completed ? "===END OF FILE " + t.viewFileName + " ==="
                         : "===VIEWING OF FILE " + t.viewFileName + " TERMINATED===");
  reopenPrintChannel(p);
  return endCommand(p);
}

LoopEntry startDeleteCommand(Program& p) {
  beep(p);
  printLine(p);
  printLine(p, "===DELETE A FILE===");
  return askFileSpecification(p, FileCommand::Delete);
}

LoopEntry startDelete(Program& p, const std::string& fileName) {
  printLine(p, "***The first 5 lines are:");
  // A file that cannot be read or deleted is kept, with the reason.
  trapped(p, Site::DeleteFile, Resume::CommandEnd, [&] {
    LineReader reader(p.printChannel.file);
    for (int i = 0; i < 5 && !reader.atEnd(); ++i) printLine(p, reader.next());
    print(p, "***ARE YOU SURE (y/n)?");
    const char answer = readKey(p);
    discardPendingKey(p);
    if (static_cast<std::uint8_t>(answer) > 31) print(p, std::string(1, answer));
    newLine(p);
    if (upperCase(answer) != 'Y') {
      printLine(p, " (not deleted)");
      return;
    }
    // The capture's own file goes with what it holds; the command's end opens the name
    // anew, so what arrives afterwards is not written into a file that is gone.
    if (p.captureChannel.file.sameFileAs(p.printChannel.file)) closeCapture(p);
    closePrintFile(p);
    p.os.disk.remove(fileName);
    beep(p);
    printLine(p, " (deleted)");
  });
  reopenPrintChannel(p);
  printLine(p, proceedText);
  return endCommand(p);
}

LoopEntry screenDump(Program& p) {
  const int row = p.screen.row(), column = p.screen.column();
  const std::string& dumpFile = p.settings.screenDumpFile;
  sound(p, 440, 2);
  // The capture lends its channel: what it holds is written out first.
  closeCapture(p);
  if (trapped(p, Site::ScreenDumpOpen, Resume::ScreenDumpEnd,
              [&] { openCapture(p, dumpFile, FileMode::AppendWhole); })) {
    const std::tm now = p.os.clock.localTime();
    showStatusLine(p, "appending to" + dumpFile + " at" + timeOfDayText(now));
    // A full disk leaves no part of a block behind (nor does a kill, once the next start
    // has taken its part off); with a receive active it ends that too.
    const std::optional<Resume> failed =
        trappedAt(p, Site::ScreenDumpWrite, {Resume::ScreenDumpEnd, Resume::ReceiveCommand}, [&] {
          p.captureChannel.file.appendWhole(dumpBlock(p, now));
          closeCaptureChannel(p);
        });
    if (failed) closeCaptureChannelQuietly(p);
    if (failed == Resume::ReceiveCommand) endCapture(p);
  }
  sound(p, 660, 2);
  beep(p);
  locate(p, row, column);
  // The capture file back on its channel, XON, the status line.
  return endCommand(p);
}

}  // namespace telvaro

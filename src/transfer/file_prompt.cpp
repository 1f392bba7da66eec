// The file name prompt of the file commands, its options, the directory listing
// and the free space of a drive.
//
// An option is the command's own request: only Transmit sets transmitMode and the pacing
// values, only Receive sets receiveMode, and the 8-data-bit check looks at the request.
// So "=B" or "=P" given to View, Delete or Receive never changes a transmission that is
// under way, and a mode asked for in a refused attempt does not outlive it.
#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "console/channels.h"
#include "transfer/command_end.h"
#include "console/console.h"
#include "program/program.h"
#include "errors/errors.h"
#include "program/function_keys.h"
#include "platform/disk.h"
#include "transfer/transfer.h"

namespace telvaro {

namespace {

constexpr int promptColumn = 18;  // where the answer starts, after "   specification:"
constexpr int answerLength = 128;
constexpr std::size_t listingEntryWidth = 12;

std::string& rememberedName(Program& p, FileCommand command) {
  TransferState& t = p.transfer;
  switch (command) {
    case FileCommand::Receive:
      return t.lastReceiveName;
    case FileCommand::Transmit:
      return t.lastTransmitName;
    case FileCommand::View:
      return t.lastViewName;
    case FileCommand::Delete:
      break;
  }
  return t.lastSpec;
}

// The text the answer starts with, from the first key; none for Enter or Backspace.
std::optional<std::string> firstKey(Program& p, FileCommand command) {
  for (;;) {
    const char key = readKey(p);
    if (key == '\r' || key == '\b') return std::nullopt;
    if (key == ' ') return rememberedName(p, command);
    if (key != '\0') return std::string(1, key);
    const int code = static_cast<std::uint8_t>(readKey(p));
    if (functionKeyIndex(code)) return functionKeyText(p.keys, code);
    beep(p);
  }
}

// The answer edited on from `initial`, upper-cased.
std::string editAnswer(Program& p, std::string initial) {
  echoTyped(p, initial);
  std::string answer = continueInputLine(p, answerLength, std::move(initial));
  toUpperCase(answer);
  newLine(p);
  showCursor(p, true);
  return answer;
}

// What an answer asks of the command: the file, and the mode its option requests
// ("=B", "=X", "=C", "=K", "=Y", "=Z", "=P" or none).
struct FileRequest {
  std::string fileName;
  TransferMode mode = TransferMode::Text;
  std::string pacingPrompt;  // what followed "P"
};

// The XMODEM family's letters.
std::optional<TransferMode> xmodemOption(const std::string& option) {
  if (option == "X") return TransferMode::Xmodem;
  if (option == "C") return TransferMode::XmodemCrc;
  if (option == "K") return TransferMode::Xmodem1K;
  if (option == "Y") return TransferMode::Ymodem;
  if (option == "Z") return TransferMode::Zmodem;
  return std::nullopt;
}

FileRequest requestOf(const std::string& answer, FileCommand command, bool zmodemOffered) {
  const std::size_t equals = answer.find('=');
  FileRequest request{answer.substr(0, equals), {}, {}};
  if (equals == std::string::npos) {
    if (zmodemOffered && command == FileCommand::Transmit) request.mode = TransferMode::Zmodem;
    return request;
  }
  const std::string option = answer.substr(equals + 1);
  const bool transfer = command == FileCommand::Receive || command == FileCommand::Transmit;
  if (option == "B") {
    request.mode = TransferMode::Binary;
  } else if (const std::optional<TransferMode> xmodem = xmodemOption(option); xmodem && transfer) {
    request.mode = *xmodem;
  } else if (!option.empty() && option[0] == 'P') {
    request.mode = TransferMode::Paced;
    request.pacingPrompt = option.substr(1);
  }
  return request;
}

// The request into the command's own state: the mode, the pacing, the last file name.
void takeRequest(Program& p, FileCommand command, const FileRequest& request) {
  TransferState& t = p.transfer;
  if (command == FileCommand::Transmit) {
    t.transmitMode = request.mode;
    if (request.mode == TransferMode::Paced) {
      t.pacingPrompt = request.pacingPrompt;
      t.pacingSeconds = decimalValue(request.pacingPrompt);
    }
  } else if (command == FileCommand::Receive) {
    t.receiveMode = isXmodemMode(request.mode) ? request.mode : TransferMode::Text;
  }
  t.lastSpec = request.fileName;
}

// False when the line cannot carry the transfer; XMODEM turns stripping off. The texts
// name the variant asked for ("=B" is refused as XMODEM is).
bool lineCarries(Program& p, FileCommand command, const FileRequest& request) {
  const std::string name(xmodemName(request.mode));
  if ((request.mode == TransferMode::Binary || isXmodemMode(request.mode)) &&
      p.settings.current.dataBits != "8") {
    beep(p);
    highlightColours(p);
    printLine(p, "*** Can not transfer " + name + " with 7 data bits! -- PLEASE ABORT ***");
    normalColours(p);
    if (command == FileCommand::Transmit) p.transfer.transmitMode = TransferMode::Text;
    if (command == FileCommand::Receive) p.transfer.receiveMode = TransferMode::Text;
    return false;
  }
  if (isXmodemMode(request.mode) && p.settings.stripCount != 0) {
    beep(p);
    printLine(p, "*** Stripping disabled for " + name + " ***");
    p.settings.stripCount = 0;
  }
  return true;
}

// The file on its channel. An XMODEM receive starts a new file of records beside
// the one named, which keeps what it holds until the new one is complete. A YMODEM
// receive opens each file as it comes, into the drive named; a YMODEM send opens the
// first of its files. ZMODEM's batches are YMODEM's.
void openRequested(Program& p, FileCommand command, const FileRequest& request) {
  if (isBatchMode(request.mode)) {
    if (command == FileCommand::Receive) return checkBatchDrive(p, request.fileName);
    if (command == FileCommand::Transmit) return openBatch(p, request.fileName);
  }
  if (command == FileCommand::Receive) {
    openCapture(p, request.fileName,
                isXmodemMode(request.mode) ? FileMode::NewRecords : FileMode::Append);
  } else {
    openPrintFile(p, request.fileName, FileMode::Read);
  }
}

// The opened file to the command that asked for it.
LoopEntry handOver(Program& p, FileCommand command, const std::string& fileName) {
  TransferState& t = p.transfer;
  switch (command) {
    case FileCommand::Receive:
      t.receiveFileName = fileName;
      return startCapture(p);
    case FileCommand::Transmit:
      t.transmitFileName = fileName;
      return startTransmission(p);
    case FileCommand::View:
      t.viewFileName = fileName;
      return startView(p);
    case FileCommand::Delete:
      break;
  }
  return startDelete(p, fileName);
}

// The prompt ends without a hand-over: a file it took off the print channel goes back
// to its owner.
LoopEntry backToTerminal(Program& p, FileCommand command) {
  p.transfer.zmodemOffered = false;
  if (command != FileCommand::Receive) reopenPrintChannel(p);
  return endCommand(p);
}

void printHighlighted(Program& p, std::string_view text) {
  highlightColours(p);
  printLine(p, text);
  normalColours(p);
}

// One round's answer: the drive in front and remembered, and the default pacing option
// offered once; a listing request as typed; empty to cancel.
std::string readAnswer(Program& p, FileCommand command) {
  print(p, "   specification:");
  std::optional<std::string> first = firstKey(p, command);
  if (!first) {
    newLine(p);
    return {};
  }
  std::string answer = editAnswer(p, std::move(*first));
  std::size_t shownLength = answer.size();
  for (bool defaultOffered = false;; defaultOffered = true) {
    if (answer.empty() || answer[0] == '?') return answer;
    if (answer.find(':') == std::string::npos) answer = p.settings.loggedDrive + answer;
    if (command != FileCommand::Delete) rememberedName(p, command) = answer;
    const std::string& pacing = p.settings.pacingOption;
    if (answer.find('=') != std::string::npos || command != FileCommand::Transmit ||
        pacing.empty() || defaultOffered)
      return answer;
    // Over the answer on the prompt row, to accept with Enter or edit.
    answer += pacing;
    const int rowsShown = (promptColumn - 1 + static_cast<int>(shownLength)) / 80 + 1;
    locate(p, std::max(1, p.screen.row() - rowsShown), promptColumn);
    beep(p);
    answer = editAnswer(p, answer);
    shownLength = answer.size();
  }
}

}  // namespace

LoopEntry askFileSpecification(Program& p, FileCommand command) {
  for (bool fromStart = true;;) {
    // A transmission's reminder, once per start of the prompt.
    if (fromStart && command == FileCommand::Transmit) {
      printHighlighted(p, "NOTE: Modem should be in transparent mode to transmit!");
      printHighlighted(p, "(Hit enter to start over)");
    }
    fromStart = false;
    // Empty cancels; "?" lists files and asks again.
    const std::string answer = readAnswer(p, command);
    if (answer.empty()) {
      p.transfer.zmodemOffered = false;
      beep(p);
      printLine(p, "===CANCELLED===");
      p.transfer.lastSpec.clear();
      return backToTerminal(p, command);
    }
    if (answer[0] == '?') {
      listFiles(p, answer);
      continue;
    }
    const FileRequest request = requestOf(answer, command, p.transfer.zmodemOffered);
    takeRequest(p, command, request);
    if (!lineCarries(p, command, request)) return backToTerminal(p, command);
    // A file that cannot be opened is reported, and the prompt starts again.
    if (command == FileCommand::Receive) closeCapture(p);
    if (!trapped(p, Site::FileSpecOpen, Resume::FilePrompt,
                 [&] { openRequested(p, command, request); })) {
      fromStart = true;
      continue;
    }
    // A rule under the answer, then the command takes the file.
    printLine(p, std::string(request.fileName.size() + 18, '='));
    p.transfer.zmodemOffered = false;
    return handOver(p, command, request.fileName);
  }
}

void listFiles(Program& p, std::string_view request) {
  // "?" alone lists the logged drive; a pattern without a drive gets it, a drive alone *.*.
  std::string pattern;
  if (request == "?") {
    pattern = p.settings.loggedDrive + "*.*";
  } else {
    std::string_view rest = request.substr(1);
    if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
    pattern = rest;
    const std::size_t colon = pattern.find(':');
    if (colon == std::string::npos) {
      pattern = p.settings.loggedDrive + pattern;
    } else if (colon + 1 == pattern.size()) {
      pattern += "*.*";
    }
  }
  p.transfer.lastSpec = pattern;
  newLine(p);
  showFreeSpace(p, pattern.substr(0, 2));
  // The matching names, as many to a row as fit.
  std::vector<ListedFile> files;
  if (!trapped(p, Site::FileListing, Resume::AfterListing,
               [&] { files = p.os.disk.list(pattern); }))
    return;
  if (files.empty()) {
    beep(p);
    printLine(p, "*** File(s) not found. Try again.");
    return;
  }
  std::string line;
  for (const ListedFile& file : files) {
    const std::string entry =
        padded(file.name, 8) + (file.extension.empty() ? " " : ".") + padded(file.extension, 3);
    const std::size_t needed =
        line.empty() ? listingEntryWidth : line.size() + 1 + listingEntryWidth;
    if (needed > static_cast<std::size_t>(Screen::columns)) {
      printLine(p, line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + entry;
  }
  if (!line.empty()) printLine(p, line);
  printLine(p);
}

void showFreeSpace(Program& p, std::string_view drive) {
  std::uintmax_t bytes = 0;
  // The binding is the drive's readiness: one that leads to no directory is not ready.
  const std::optional<Resume> failed =
      trappedAt(p, Site::FreeSpaceProbe, {Resume::FreeSpaceEnds, Resume::FreeSpaceGoesOn},
                [&] { bytes = p.os.disk.freeSpace(drive); });
  // A text that names no drive has no figure to show.
  if (failed) return;
  const auto shown = static_cast<long long>(std::min<std::uintmax_t>(bytes, LLONG_MAX));
  printLine(p, std::string(drive) + " drive avail. space = " + numberText(shown));
}

}  // namespace telvaro

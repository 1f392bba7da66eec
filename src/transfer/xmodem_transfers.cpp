// XMODEM in the running program: the engines on a seam of the program's own (the line,
// the keys, the text at the cursor, the files on their channels), started by the file
// commands and ended through stopCapture and stopTransmission.
//
// A failure in mid-transfer goes to the error trap, and the transfer goes on where the
// trap says: after a line error at the engine's recovery step, after anything else (a full
// disk, a line that does not take what is sent, an overflow, a file that fails) at its
// cancel step, so the remote hears CAN and the transfer is over before the terminal goes
// on. A line known to be away (hung up, unplugged) ends the transfer at once instead: one
// report on a row of its own, no re-send, no CAN, no wait for what cannot come. The file
// received lives under a hidden name beside the one asked for until the end marker has
// come (platform/disk.h, FileMode::NewRecords).
//
// The rest of the family ("=C", "=K", "=Y") runs its engines on the same seam. A YMODEM
// receive puts each file of the batch into the drive named, under the name block 0 gives,
// taken as a typed name is (upper-cased, cut to 8.3; a name DOS has not, a path among
// them, is skipped); a name already there is kept and the new file gets a digit in the
// last place of its name (NEWS1.TXT, ... NEWS9.TXT). Each file is cut to its size and
// keeps its time.
//
// ZMODEM ("=Z") takes its files as YMODEM does, but each one is written into a hidden
// file beside its name (platform/disk.h, openPartial) that takes the name only complete;
// a receive that ends before keeps it, and the next ZFILE of the same name and size goes
// on at its end. Row 25 shows the bytes, the percentage, the rate and the time left, a
// few times a second.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "console/channels.h"
#include "console/console.h"
#include "errors/errors.h"
#include "platform/disk.h"
#include "platform/pc_keys.h"
#include "program/program.h"
#include "protocols/xmodem.h"
#include "protocols/xmodem_family.h"
#include "protocols/zmodem.h"
#include "serial/serial.h"
#include "text/text.h"
#include "transfer/command_end.h"
#include "transfer/transfer.h"

namespace telvaro {

namespace {

// The keys that cancel: Alt-R and Alt-T, and PgDn and PgUp, which are those commands too.
bool isCancelKey(const KeyValue& key) {
  if (key.size() != 2) return false;
  const int code = static_cast<std::uint8_t>(key[1]);
  return code == key::altR || code == key::altT || code == key::pgDn || code == key::pgUp;
}

// Takes every key waiting, so that a wait for the line blocks again; true when one of
// them cancels. Any other key is dropped: only the cancel is taken while a transfer runs.
bool takeKeys(Program& p) {
  bool cancel = false;
  for (KeyValue key = pollKey(p); !key.empty(); key = pollKey(p)) cancel |= isCancelKey(key);
  return cancel;
}

// Whether the line's tty is gone. A loss the terminal has not seen yet is taken in as it
// would take it (row 25 says so); one that came back again is left to the terminal, which
// sets the modem up anew once the transfer is over.
bool lineAway(Program& p) {
  const PresenceChange change = p.line.queue.presence();
  if (change.cameBack) return false;
  if (change.wentAway) {
    takeLineChange(p);
    showLinePresence(p);
  }
  return p.line.away;
}

// The transfer cannot go on: the trap's report, on a row of its own.
[[noreturn]] void lineGone(Program& p) {
  if (p.screen.column() != 1) printLine(p);
  fail(code::deviceTimeout, "xmodem: the line is away");
}

// What the screen shows of a name from the far end: its first 40 bytes, a control
// character as "?" so that none moves the cursor or rings.
std::string shownName(std::string_view name) {
  constexpr std::size_t longest = 40;
  std::string shown(name.substr(0, longest));
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < ' ' || c == '\x7F') c = '?';
  return name.size() > longest ? shown + "..." : shown;
}

// A name for a received file in `drive` where nothing is: `file` itself, or with a digit 1
// to 9 in the last place of its name (appended while the name is shorter than eight).
// Empty when all ten are taken.
std::string freshName(Program& p, const std::string& drive, const std::string& file) {
  if (p.os.disk.missing(drive + file)) return file;
  const std::size_t dot = file.find('.');
  const std::string base = file.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : file.substr(dot);
  for (char digit = '1'; digit <= '9'; ++digit) {
    const std::string candidate =
        base.substr(0, std::min<std::size_t>(base.size(), 7)) + digit + extension;
    if (p.os.disk.missing(drive + candidate)) return candidate;
  }
  return {};
}

class ProgramSeam final : public ZmodemSeam {
 public:
  explicit ProgramSeam(Program& p) : p_(p) {}

  // What came, waiting for the first byte at most a chunk wait; while the line is quiet
  // the screen is brought up to date once a frame. A hang-up ends the wait when it is seen.
  std::string readChunk() override {
    Clock& clock = p_.os.clock;
    const double deadline = clock.ticks() + xmodem::chunkWaitTicks;
    const auto onWake = [&] {
      cancelTyped_ |= takeKeys(p_);
      if (lineAway(p_)) lineGone(p_);
    };
    for (;;) {
      if (lineAway(p_)) lineGone(p_);
      const int frameMillis = refreshDisplay(p_, false);
      const double until =
          frameMillis > 0 ? std::min(deadline, clock.ticks() + frameMillis * ticksPerSecond / 1000)
                          : deadline;
      if (waitForLine(p_, until, onWake)) return receiveRead(p_, chunkSize());
      if (clock.ticks() >= deadline) return {};
    }
  }
  void purgeLine() override { telvaro::purgeLine(p_); }
  // A write that finds the line gone (or is refused because it is) ends the transfer.
  void send(std::string_view bytes) override {
    try {
      if (!lineAway(p_)) return sendRaw(p_, bytes);
    } catch (const Failure&) {
      if (!lineAway(p_)) throw;
    }
    lineGone(p_);
  }
  long secondsOfDay() override { return secondOfDay(p_); }
  // A cancel typed during a wait counts here, at the engine's next look.
  bool checkCancelKey() override {
    const bool typedNow = takeKeys(p_);
    return std::exchange(cancelTyped_, false) || typedNow;
  }
  void print(std::string_view text) override { telvaro::print(p_, text); }
  void printLine(std::string_view text = {}) override { telvaro::printLine(p_, text); }
  void writeRecord(std::int64_t n, std::string_view data) override {
    p_.captureChannel.file.writeRecord(static_cast<std::uintmax_t>(n), data);
  }
  void endOfFile() override { p_.captureChannel.file.commit(); }
  std::string readRecord(std::int64_t n) override {
    return atSite(Site::FileRead,
                  [&] { return readTransmittedRecord(p_, static_cast<std::uintmax_t>(n)); });
  }
  std::int64_t fileLength() override {
    return static_cast<std::int64_t>(p_.transfer.transmission.fileLength);
  }

  // --- the family's ---
  std::string takeWaiting() override {
    if (lineAway(p_)) lineGone(p_);
    return receiveRead(p_, chunkSize());
  }
  // At its offset in one write; a YMODEM file's data past its size go nowhere.
  void writeData(std::int64_t offset, std::string_view data) override {
    if (size_ >= 0)
      data = data.substr(0, static_cast<std::size_t>(std::clamp<std::int64_t>(
                                size_ - offset, 0, static_cast<std::int64_t>(data.size()))));
    if (!data.empty()) p_.captureChannel.file.writeAt(static_cast<std::uintmax_t>(offset), data);
  }
  FileTaken beginFile(const BatchFile& file) override;
  void endFile() override;
  std::optional<BatchFile> nextFile() override;

  std::string readData(std::int64_t offset, std::size_t size) override;

  // --- ZMODEM's ---
  std::int64_t resumeFrom() override { return resumeFrom_; }
  void progress(std::int64_t bytes, std::int64_t size) override;
  void abandonFile() override;

 private:
  // What one read takes: a block's worth for the XMODEM family, all that waits for ZMODEM,
  // which streams.
  int chunkSize() {
    const TransferState& t = p_.transfer;
    const bool zmodem = (t.receiveActive && t.receiveMode == TransferMode::Zmodem) ||
                        (t.transmitActive && t.transmitMode == TransferMode::Zmodem);
    return zmodem ? static_cast<int>(p_.line.queue.size()) : receiveCount(p_);
  }
  FileTaken beginZmodemFile(const std::string& drive, const std::string& name,
                            const BatchFile& file);

  Program& p_;
  bool cancelTyped_ = false;
  std::int64_t resumeFrom_ = 0;    // ZMODEM: what the hidden file held at its ZFILE
  std::string current_;            // and the name it takes
  double progressShownAt_ = -1e9;  // in ticks
  double startedAt_ = 0;
  std::int64_t startBytes_ = 0;
  std::int64_t size_ = -1;   // of the YMODEM file being received
  std::int64_t mtime_ = -1;  // and its time
};

ProgramSeam::FileTaken ProgramSeam::beginFile(const BatchFile& file) {
  const std::string drive = p_.transfer.receiveFileName;
  std::string asTyped = file.name;
  toUpperCase(asTyped);
  const std::string dosName = fittedDosName(asTyped);
  if (dosName.empty()) {
    printLine("***Not a valid file name, skipped: " + shownName(file.name));
    return FileTaken::Skipped;
  }
  const std::string name = freshName(p_, drive, dosName);
  if (name.empty()) {
    printLine("***No free name for " + drive + dosName + ", skipped");
    return FileTaken::Skipped;
  }
  if (name != dosName) printLine("***" + drive + dosName + " exists: receiving as " + drive + name);
  printLine("***Receiving " + drive + name +
            (file.size >= 0 ? ", " + std::to_string(file.size) + " bytes" : ""));
  if (p_.transfer.receiveMode == TransferMode::Zmodem) return beginZmodemFile(drive, name, file);
  openCaptureChannel(p_, drive + name, FileMode::NewRecords);
  size_ = file.size;
  mtime_ = file.mtime;
  return FileTaken::Accepted;
}

ProgramSeam::FileTaken ProgramSeam::beginZmodemFile(const std::string& drive,
                                                    const std::string& name,
                                                    const BatchFile& file) {
  closeCaptureChannel(p_);
  p_.captureChannel.file = p_.os.disk.openPartial(drive + name, file.size);
  DiskFile& partial = p_.captureChannel.file;
  resumeFrom_ = static_cast<std::int64_t>(partial.size());
  // What cannot be the start of this file is not resumed: it starts again.
  if (file.size < 0 || resumeFrom_ >= file.size) {
    if (resumeFrom_ > 0) partial.cut(0);
    resumeFrom_ = 0;
  }
  current_ = drive + name;
  size_ = -1;  // a ZMODEM size only tells: the file is what the data bring
  mtime_ = file.mtime;
  startedAt_ = p_.os.clock.ticks();
  startBytes_ = resumeFrom_;
  progressShownAt_ = -1e9;
  return FileTaken::Accepted;
}

void ProgramSeam::abandonFile() {
  if (p_.transfer.receiveMode != TransferMode::Zmodem || !p_.captureChannel.file.isOpen()) return;
  const std::uintmax_t kept = p_.captureChannel.file.size();
  closeCaptureChannel(p_);
  if (kept > 0)
    printLine("***" + std::to_string(kept) + " bytes of " + current_ + " kept for a resume");
}

// A block's or subpacket's worth in one read, not record by record.
std::string ProgramSeam::readData(std::int64_t offset, std::size_t size) {
  const auto length = static_cast<std::int64_t>(p_.transfer.transmission.fileLength);
  if (offset >= length) return {};
  const std::size_t count = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(size), length - offset));
  return atSite(Site::FileRead, [&] {
    std::string data = p_.printChannel.file.read(static_cast<std::uintmax_t>(offset), count);
    // A file cut shorter since it was opened is never passed off as whole.
    if (data.size() < count)
      fail(code::inputPastEnd,
           "read at " + std::to_string(offset) + " of " + p_.transfer.transmitFileName);
    return data;
  });
}

// Row 25: " ZMODEM 123456 of 1000000 bytes 12% 9600 B/s 0:42 left", at most about
// three times a second, and always at the end of the file.
void ProgramSeam::progress(std::int64_t bytes, std::int64_t size) {
  const double now = p_.os.clock.ticks();
  if (now - progressShownAt_ < ticksPerSecond / 3 && bytes != size) return;
  progressShownAt_ = now;
  const double seconds = (now - startedAt_) / ticksPerSecond;
  const double rate = seconds > 0.5 ? static_cast<double>(bytes - startBytes_) / seconds : 0;
  std::string text = " ZMODEM" + numberText(bytes);
  if (size > 0) {
    text += "of" + numberText(size) + "bytes " +
            std::to_string(std::min<std::int64_t>(100, bytes * 100 / size)) + "%";
  } else {
    text += "bytes";
  }
  if (rate >= 1) {
    text += " " + numberText(static_cast<long long>(rate)) + "B/s";
    if (size > bytes) {
      const auto left = static_cast<long long>(static_cast<double>(size - bytes) / rate);
      text += " " + std::to_string(left / 60) + ":" + (left % 60 < 10 ? "0" : "") +
              std::to_string(left % 60) + " left";
    }
  }
  const std::string keys = p_.transfer.receiveActive ? " (ALT-R ends)" : " (ALT-T ends)";
  showStatusLine(p_, text + keys);
}

void ProgramSeam::endFile() {
  DiskFile& received = p_.captureChannel.file;
  if (!isBatchMode(p_.transfer.receiveMode)) return received.commit();
  if (mtime_ >= 0) received.setModified(mtime_);
  received.commit();
  closeCaptureChannel(p_);
  size_ = mtime_ = -1;
}

std::optional<BatchFile> ProgramSeam::nextFile() {
  TransferState& t = p_.transfer;
  if (t.batchNext >= t.batchFiles.size()) return std::nullopt;
  const std::string& name = t.batchFiles[t.batchNext++];
  return atSite(Site::FileRead, [&] {
    openPrintFile(p_, name, FileMode::Read);
    t.transmission.fileLength = p_.printChannel.file.size();
    showBlocksToSend(p_);
    const std::int64_t length = static_cast<std::int64_t>(t.transmission.fileLength);
    if (p_.screen.column() != 1) printLine();
    printLine("***Sending " + name + ", " + std::to_string(length) + " bytes");
    startedAt_ = p_.os.clock.ticks();
    startBytes_ = 0;
    progressShownAt_ = -1e9;
    std::string sent = splitName(name).file;
    // DOS names go in lower case, as YMODEM sends them.
    if (t.transmitMode == TransferMode::Zmodem)
      for (char& c : sent) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return BatchFile{sent, length, p_.os.disk.modified(name)};
  });
}

// One run of an engine under the trap: how the transfer ended, or nothing when a failure
// stopped it, with `resume` set to where the trap says it goes on.
template <class End, class Run>
std::optional<End> underTrap(Program& p, Site site, Resume& resume, Run&& run) {
  std::optional<End> end;
  const std::optional<Resume> failed = trappedAt(
      p, site,
      {Resume::XmodemReceiveRecovery, Resume::XmodemReceiveCancel, Resume::XmodemTransmitRecovery,
       Resume::PassStart, Resume::AfterPrintout, Resume::ReceiveCommand, Resume::CommandEnd},
      [&] { end = run(); });
  if (failed) resume = *failed;
  return end;
}

// An engine from its start to its end. A line error goes on at the recovery step (the
// engine counts it, so that ends); any other failure at the cancel step. A cancel that
// fails in turn (its CAN refused by the line, reported by the trap) ends as `unsent`, and
// so does any failure on a line that is away: its CAN could not go out.
template <class Engine>
auto runToEnd(Program& p, Site site, Resume recovery, Engine& engine,
              decltype(engine.run()) unsent) {
  using End = decltype(engine.run());
  Resume resume = Resume::PassStart;
  std::optional<End> end = underTrap<End>(p, site, resume, [&] { return engine.run(); });
  for (bool cancelled = false; !end;) {
    if (lineAway(p)) {
      end = unsent;
    } else if (resume == recovery) {
      end = underTrap<End>(p, site, resume, [&] { return engine.resumeAfterLineError(); });
    } else if (!std::exchange(cancelled, true)) {
      end = underTrap<End>(p, site, resume, [&] { return engine.cancel(); });
    } else {
      end = unsent;
    }
  }
  return *end;
}

// After a cancel the far end may still send what it had under way (the rest of a block,
// a burst of its own CANs and backspaces): dropped until the line has been quiet for a
// chunk wait, so that the terminal does not show it as text. At most 10 seconds, for a
// far end that never stops; nothing more can come from a line that is away.
void dropWhatIsUnderWay(Program& p) {
  constexpr double limitTicks = 10 * ticksPerSecond;
  Clock& clock = p.os.clock;
  refreshDisplay(p, true);
  if (lineAway(p)) return purgeLine(p);
  const double end = clock.ticks() + limitTicks;
  // The transfer is not over until then: keys typed meanwhile are dropped.
  const auto dropKeys = [&] { takeKeys(p); };
  do {
    purgeLine(p);
  } while (waitForLine(p, std::min(end, clock.ticks() + xmodem::chunkWaitTicks), dropKeys) &&
           clock.ticks() < end);
  purgeLine(p);
}

XmodemVariant variantOf(TransferMode mode) {
  switch (mode) {
    case TransferMode::Xmodem1K:
      return XmodemVariant::OneK;
    case TransferMode::Ymodem:
      return XmodemVariant::Ymodem;
    default:
      return XmodemVariant::Crc;
  }
}

TransmissionEnd transmissionEnd(TransmitEnd end) {
  // An end marker never acknowledged may have been the receiver's lost ACK, but the
  // transfer cannot be told complete.
  return end == TransmitEnd::Complete ? TransmissionEnd::Completed : TransmissionEnd::Terminated;
}

}  // namespace

std::string_view xmodemName(TransferMode mode) {
  switch (mode) {
    case TransferMode::XmodemCrc:
      return variantName(XmodemVariant::Crc);
    case TransferMode::Xmodem1K:
      return variantName(XmodemVariant::OneK);
    case TransferMode::Ymodem:
      return variantName(XmodemVariant::Ymodem);
    case TransferMode::Zmodem:
      return "ZMODEM";
    default:
      return "XMODEM";
  }
}

void checkBatchDrive(Program& p, const std::string& fileName) {
  if (fileName.size() != 2 || fileName[1] != ':' || !isDriveLetter(fileName[0]))
    fail(code::badFileName, "a YMODEM receive names a drive only: " + fileName);
  p.os.disk.driveDirectory(fileName);
}

void openBatch(Program& p, const std::string& fileName) {
  TransferState& t = p.transfer;
  t.batchFiles.clear();
  t.batchNext = 0;
  if (fileName.find_first_of("*?") == std::string::npos) {
    t.batchFiles.push_back(fileName);
  } else {
    const std::string drive = fileName.size() >= 2 && fileName[1] == ':'
                                  ? fileName.substr(0, 2)
                                  : std::string();
    for (const ListedFile& file : p.os.disk.list(fileName))
      t.batchFiles.push_back(drive + file.name + (file.extension.empty() ? "" : ".") +
                             file.extension);
    if (t.batchFiles.empty()) fail(code::fileNotFound, "no file matches " + fileName);
  }
  openPrintFile(p, t.batchFiles.front(), FileMode::Read);
}

void showBlocksToSend(Program& p) {
  const TransferState& t = p.transfer;
  // ZMODEM counts bytes on row 25 as they go.
  if (t.transmitMode == TransferMode::Zmodem) return;
  const auto length = static_cast<std::int64_t>(t.transmission.fileLength);
  const std::int64_t blocks = t.transmitMode == TransferMode::Xmodem
                                  ? (length + 127) / 128
                                  : familyBlockCount(variantOf(t.transmitMode), length);
  showProgressFigure(p, numberText(static_cast<long long>(blocks)));
}

LoopEntry zmodemSighted(Program& p) {
  const char seen = std::exchange(p.term.zmodemSeen, 0);
  TransferState& t = p.transfer;
  if (seen == '1') {
    printLine(p);
    printLine(p, "***The remote waits for a file by ZMODEM");
    t.zmodemOffered = true;
    return startTransmitCommand(p);
  }
  beep(p);
  printLine(p);
  printLine(p, "===RECEIVE A FILE===");
  const std::string drive = p.settings.loggedDrive;
  // A logged drive that is not ready is reported, and the terminal goes on.
  if (!trapped(p, Site::FileSpecOpen, Resume::FilePrompt, [&] { checkBatchDrive(p, drive); }))
    return endCommand(p);
  t.receiveMode = TransferMode::Zmodem;
  t.receiveFileName = drive;
  t.lastReceiveName = drive;
  closeCapture(p);
  return startCapture(p);
}

LoopEntry startXmodemReceive(Program& p) {
  ProgramSeam seam(p);
  const TransferMode mode = p.transfer.receiveMode;
  ReceiveEnd end;
  if (mode == TransferMode::Xmodem) {
    XmodemReceiver receiver(seam);
    end = runToEnd(p, Site::XmodemReceive, Resume::XmodemReceiveRecovery, receiver,
                   ReceiveEnd::CancelledByReceiver);
  } else if (mode == TransferMode::Zmodem) {
    ZmodemReceiver receiver(seam);
    end = runToEnd(p, Site::XmodemReceive, Resume::XmodemReceiveRecovery, receiver,
                   ReceiveEnd::CancelledByReceiver);
    // A file under way when a failure ended it is kept aside for a resume.
    seam.abandonFile();
  } else {
    FamilyReceiver receiver(seam, variantOf(mode));
    end = runToEnd(p, Site::XmodemReceive, Resume::XmodemReceiveRecovery, receiver,
                   ReceiveEnd::CancelledByReceiver);
  }
  if (end != ReceiveEnd::Complete) dropWhatIsUnderWay(p);
  // Complete, the file took its name at the end marker; otherwise closing it leaves the
  // file that was there, or gives a new name the blocks accepted.
  return stopCapture(p);
}

LoopEntry startXmodemTransmit(Program& p) {
  ProgramSeam seam(p);
  const TransferMode mode = p.transfer.transmitMode;
  TransmitEnd end;
  if (mode == TransferMode::Xmodem) {
    XmodemSender sender(seam);
    end = runToEnd(p, Site::XmodemTransmit, Resume::XmodemTransmitRecovery, sender,
                   TransmitEnd::CancelledByTransmitter);
  } else if (mode == TransferMode::Zmodem) {
    ZmodemSender sender(seam);
    // No more on its way than about two seconds of the line: a cancel queued behind it
    // still goes out soon on a slow line.
    const std::int64_t perSecond = std::max<std::int64_t>(p.line.inForce.format.baud / 10, 1);
    sender.window = std::clamp<std::int64_t>(2 * perSecond, 2048, 65536);
    sender.ackEvery = sender.window / 4;
    end = runToEnd(p, Site::XmodemTransmit, Resume::XmodemTransmitRecovery, sender,
                   TransmitEnd::CancelledByTransmitter);
  } else {
    FamilySender sender(seam, variantOf(mode));
    end = runToEnd(p, Site::XmodemTransmit, Resume::XmodemTransmitRecovery, sender,
                   TransmitEnd::CancelledByTransmitter);
  }
  if (end != TransmitEnd::Complete) dropWhatIsUnderWay(p);
  return stopTransmission(p, transmissionEnd(end));
}

LoopEntry cancelXmodemTransmission(Program& p) {
  ProgramSeam seam(p);
  const TransferMode mode = p.transfer.transmitMode;
  Resume ignored = Resume::PassStart;
  if (!lineAway(p)) {
    if (mode == TransferMode::Xmodem) {
      XmodemSender sender(seam);
      underTrap<TransmitEnd>(p, Site::XmodemTransmit, ignored, [&] { return sender.cancel(); });
    } else if (mode == TransferMode::Zmodem) {
      ZmodemSender sender(seam);
      underTrap<TransmitEnd>(p, Site::XmodemTransmit, ignored, [&] { return sender.cancel(); });
    } else {
      FamilySender sender(seam, variantOf(mode));
      underTrap<TransmitEnd>(p, Site::XmodemTransmit, ignored, [&] { return sender.cancel(); });
    }
  }
  dropWhatIsUnderWay(p);
  return stopTransmission(p, TransmissionEnd::Terminated);
}

}  // namespace telvaro

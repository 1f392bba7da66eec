#include "console/channels.h"

#include <string>

#include "program/program.h"
#include "platform/failure.h"
#include "serial/serial.h"

namespace telvaro {

namespace {

template <class Close>
void quietly(Close&& close) {
  try {
    close();
  } catch (const Failure&) {
    // the device already failed, or the program is ending
  }
}

// A file place of a channel: it counts as closed even when the close fails.
void closeOn(DiskFile& place) {
  DiskFile file = std::move(place);
  file.close();
}

void openOn(Program& p, DiskFile& place, std::string_view name, FileMode mode) {
  closeOn(place);
  place = p.os.disk.open(name, mode);
}

// The held text in order, the slots emptied: a write that fails halfway can never write
// any of it again.
std::string takeHeldText(CaptureBuffer& buffer) {
  std::string held;
  for (int s = 1; s <= buffer.currentSlot; ++s) held += buffer.slot[s];
  for (std::string& slot : buffer.slot) slot.clear();
  buffer.currentSlot = 1;
  return held;
}

}  // namespace

void openPrinter(Program& p) {
  closePrinter(p);
  p.printChannel.printer = p.os.printers.open(p.settings.printPort);
}

void closePrinter(Program& p) {
  // The channel counts as closed even when the printer fails on the way.
  if (auto printer = std::move(p.printChannel.printer)) printer->close();
}

void closePrinterQuietly(Program& p) {
  quietly([&] { closePrinter(p); });
}

void openPrintFile(Program& p, std::string_view name, FileMode mode) {
  openOn(p, p.printChannel.file, name, mode);
}

void closePrintFile(Program& p) {
  closeOn(p.printChannel.file);
}

void closePrintFileQuietly(Program& p) {
  quietly([&] { closePrintFile(p); });
}

void openCaptureChannel(Program& p, std::string_view name, FileMode mode) {
  openOn(p, p.captureChannel.file, name, mode);
}

void closeCaptureChannel(Program& p) {
  closeOn(p.captureChannel.file);
}

void closeCaptureChannelQuietly(Program& p) {
  quietly([&] { closeCaptureChannel(p); });
}

void reopenPrintChannel(Program& p) {
  // A transmission still active opens its file again itself when it goes on, where a
  // file deleted or cut short meanwhile ends it with the reason.
  closePrintFile(p);
}

void writeHeldCapture(Program& p) {
  const std::string held = takeHeldText(p.capture);
  if (!held.empty()) p.captureChannel.file.append(held);
}

void closeEveryFile(Program& p) {
  // What the capture holds in memory is part of the file.
  if (p.captureChannel.file.isOpen()) quietly([&] { writeHeldCapture(p); });
  closeCaptureChannelQuietly(p);
  closePrintFileQuietly(p);
  closePrinterQuietly(p);
  quietly([&] { closeSerialLine(p); });
  // The session log keeps running (a restart goes on with it), but all it holds is written.
  if (p.bench.log) p.bench.log->flush();
}

}  // namespace telvaro

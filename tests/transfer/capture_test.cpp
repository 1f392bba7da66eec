// Receive to file in the running program: the five slots and their write-outs between
// XOFF and XON, the messages to the remote, appending, a remote that ignores XOFF, a full
// disk, and the program's end with text still held.
#include <gtest/gtest.h>

#include <csignal>

#include "console/console.h"
#include "serial/serial.h"
#include "settings/settings.h"
#include "support/file_size_limit.h"
#include "support/scenario.h"
#include "transfer/transfer.h"

namespace telvaro::test {
namespace {

constexpr char xoff = 19;
constexpr char xon = 17;

// Alt-R at `tick` and the answer "cap.txt": the capture of A:CAP.TXT runs from about
// tick + 5 on.
void captureTo(Scenario& s, double tick, std::string_view name = "cap.txt") {
  s.press(tick, key::altR);
  s.type(tick + 0.1, std::string(name) + "\r");
}

std::string text(std::size_t n, char first = 'a') {
  std::string t;
  for (std::size_t i = 0; i < n; ++i) t += static_cast<char>(first + i % 26);
  return t;
}

// The slots filled directly: the first chunk's rest goes into the next slot, and XOFF
// goes out when the third slot starts.
TEST(CaptureBuffer, SlotArithmetic) {
  Scenario s;
  s.useBuiltInDefaults();
  Program& p = s.program;
  openSerialLine(p);
  resetCapture(p);
  openCapture(p, "CAP.TXT");
  p.transfer.receiveActive = true;
  s.line.deliver("x");  // something waits, so no write-out is tried
  appendReceived(p, text(100));
  appendReceived(p, text(200, 'A'));
  EXPECT_EQ(p.capture.slot[1], text(100) + text(155, 'A'));
  EXPECT_EQ(p.capture.slot[2], text(200, 'A').substr(155));
  EXPECT_EQ(p.capture.currentSlot, 2);
  EXPECT_EQ(s.line.written(), "") << "two slots: the remote is not stopped";
  appendReceived(p, text(210));  // slot 2 full
  EXPECT_EQ(p.capture.currentSlot, 2);
  EXPECT_FALSE(p.capture.flushPending);
  appendReceived(p, "z");
  EXPECT_EQ(p.capture.currentSlot, 3);
  EXPECT_EQ(s.line.written(), std::string(1, xoff));
  EXPECT_TRUE(p.capture.flushPending);
  EXPECT_EQ(s.dir.read("CAP.TXT"), "") << "nothing is written while text waits";
}

// XOFF once more than two slots are used; no write while bytes still arrive; the write
// after the line has been quiet for 5 ticks; XON only after the text is on disk.
TEST(Capture, WritesOutOnlyBetweenXoffAndXon) {
  Scenario s;
  s.startTerminal();
  captureTo(s, 5);
  std::string sent;
  for (int i = 0; i < 9; ++i) {
    const std::string chunk = text(100, static_cast<char>('a' + i));
    sent += chunk;
    s.remote(30 + i, chunk);
  }
  double xoffTick = -1, xonTick = -1;
  std::string fileAtXon;
  std::vector<std::size_t> sizesWhileArriving;
  for (int i = 6; i <= 8; ++i)
    s.at(30 + i + 0.5, [&] { sizesWhileArriving.push_back(s.dir.read("CAP.TXT").size()); });
  s.line.onWrite = [&](std::string_view bytes) {
    if (bytes == std::string(1, xoff)) xoffTick = s.clock.ticks();
    if (bytes == std::string(1, xon)) {
      xonTick = s.clock.ticks();
      fileAtXon = s.dir.read("CAP.TXT");
    }
  };
  s.run();
  EXPECT_DOUBLE_EQ(xoffTick, 35) << "the sixth chunk starts the third slot";
  EXPECT_EQ(sizesWhileArriving, (std::vector<std::size_t>{0, 0, 0}));
  EXPECT_GE(xonTick, 38 + 5);
  EXPECT_EQ(fileAtXon, sent);
  EXPECT_EQ(s.sentAfterSetup(), (std::string{xoff, xon}));
  EXPECT_EQ(s.dir.read("CAP.TXT"), sent);
}

// A remote that stops after every 100 characters leaves them in memory until a third
// slot is started, or until Alt-R.
TEST(Capture, TextStaysInMemoryUntilTheThirdSlotOrAltR) {
  Scenario s;
  s.startTerminal();
  captureTo(s, 5);
  for (int i = 0; i < 5; ++i) s.remote(30 + 10 * i, text(100));
  std::string beforeStop;
  s.at(90, [&] { beforeStop = s.dir.read("CAP.TXT"); });
  s.press(95, key::altR);
  s.run();
  EXPECT_EQ(beforeStop, "");
  std::string all;
  for (int i = 0; i < 5; ++i) all += text(100);
  EXPECT_EQ(s.dir.read("CAP.TXT"), all);
  EXPECT_FALSE(s.program.transfer.receiveActive);
}

// A remote that goes on sending after XOFF fills the last slot: what the slots hold is
// written out at once, and nothing is lost or reordered.
TEST(Capture, RemoteThatIgnoresXoffLosesNothing) {
  Scenario s;
  s.startTerminal();
  captureTo(s, 5);
  std::string sent;
  for (int i = 0; i < 40; ++i) {
    const std::string chunk = std::to_string(i) + ":" + text(197, static_cast<char>('a' + i % 7));
    sent += chunk;
    s.remote(30 + 0.3 * i, chunk);
  }
  std::size_t mostHeld = 0;
  for (int i = 0; i < 40; ++i)
    s.at(30.2 + 0.3 * i, [&] {
      std::size_t held = 0;
      for (const std::string& slot : s.program.capture.slot) held += slot.size();
      mostHeld = std::max(mostHeld, held);
    });
  s.run();
  EXPECT_EQ(s.dir.read("CAP.TXT"), sent);
  EXPECT_LE(mostHeld, 5 * CaptureBuffer::slotLength);
  EXPECT_EQ(s.sentAfterSetup(), (std::string{xoff, xon}));
}

// A slow remote that never stops, XOFF or not, would hold Alt-R until the queue is full:
// minutes at 300 baud with the keys unread. The stop waits ten seconds for quiet at most;
// what still comes stays in the queue and is shown, nothing of it lost.
TEST(Capture, StopEndsWithinSecondsWhenTheRemoteNeverGoesQuiet) {
  Scenario s;
  s.startTerminal();
  captureTo(s, 5);
  const double stop = 40, seconds = 18.2;
  std::string sent;
  for (int i = 0; i < 60 * seconds; ++i) {
    const std::string two = std::string(1, static_cast<char>('a' + i % 26)) + ":";
    sent += two;
    s.remote(30 + i, two);
  }
  s.press(stop, key::altR);
  std::string fileAfterBound;
  s.at(stop + 12 * seconds, [&] { fileAfterBound = s.dir.read("CAP.TXT"); });
  s.run();
  EXPECT_GE(fileAfterBound.size(), 2 * (stop - 31)) << "the held text is written by then";
  EXPECT_EQ(s.dir.read("CAP.TXT"), fileAfterBound);
  EXPECT_EQ(sent.substr(0, fileAfterBound.size()), fileAfterBound);
}

// Alt-R with messages on: the exact bytes to the remote, the status line, the end.
TEST(Capture, AltRWithMessagesOn) {
  Scenario s;
  s.writeDefaults({{setting::messages, "Y"}});
  s.startTerminal();
  captureTo(s, 5);
  std::string status;
  s.at(25, [&] { status = s.row(25); });
  s.remote(30, "hello\r\n");
  s.press(40, key::altR);
  s.run();
  EXPECT_EQ(status, "\x10 Receiving A:CAP.TXT  (ALT-R to Terminate)");
  EXPECT_EQ(s.sentAfterSetup(),
            std::string("\a\r===READY TO RECEIVE===\r") + xoff + xon + "\a\r===FILE RECEIVED===\r");
  const int ended = s.rowStarting("===RECEIPT OF FILE A:CAP.TXT TERMINATED===");
  ASSERT_GT(ended, 1);
  EXPECT_EQ(s.left(ended - 1), "");
  EXPECT_EQ(s.left(ended + 1), "");
  EXPECT_EQ(s.row(25), " " + std::string(helpText));
  EXPECT_EQ(s.dir.read("CAP.TXT"), "hello\r\n");
}

// Captured text goes after what the file held, with line ends as received after the
// strip/convert pairs; typed text and its echo are never captured.
TEST(Capture, AppendsReceivedTextOnly) {
  Scenario s;
  s.writeDefaults({{setting::echo, "Y"}, {setting::strip1, "65"}, {setting::replace1, "66"}});
  s.dir.write("cap.txt", "old\r\n");
  s.startTerminal();
  captureTo(s, 5);
  s.remote(30, "An A\r\nlone\nCR\r");
  s.type(35, "typed\r");
  s.press(40, key::altR);
  s.run();
  EXPECT_EQ(s.dir.read("cap.txt"), "old\r\nBn B\r\nlone\nCR\r");
  EXPECT_FALSE(std::filesystem::exists(s.dir / "CAP.TXT"))
      << "the existing file, found in any case";
}

// A full disk: what fits is written, "===DISK IS FULL===" once, the rest dropped once, the
// receive ended; nothing is written twice. Text after that is shown but not captured.
TEST(Capture, FullDiskWritesWhatFitsOnce) {
  struct Case {
    const char* what;
    bool devFull;
  } cases[] = {{"a file-size limit", false}, {"a file bound to /dev/full", true}};
  for (const Case& c : cases) {
    Scenario s;
    if (c.devFull) std::filesystem::create_symlink("/dev/full", s.dir / "CAP.TXT");
    s.startTerminal();
    captureTo(s, 5);
    std::string sent = text(700);
    s.remote(30, sent.substr(0, 255));
    s.remote(31, sent.substr(255, 255));
    s.remote(32, sent.substr(510));
    s.remote(60, "after");
    std::unique_ptr<FileSizeLimit> limit;
    if (!c.devFull) s.at(29, [&] { limit = std::make_unique<FileSizeLimit>(600); });
    s.run();
    limit.reset();
    const std::string screen = s.screenText();
    std::size_t full = screen.find("===DISK IS FULL===");
    EXPECT_NE(full, std::string::npos) << c.what << "\n" << screen;
    EXPECT_EQ(screen.find("===DISK IS FULL===", full + 1), std::string::npos) << c.what;
    EXPECT_NE(screen.find("===RECEIPT OF FILE A:CAP.TXT TERMINATED==="), std::string::npos)
        << c.what;
    EXPECT_NE(screen.find("after"), std::string::npos) << c.what;
    EXPECT_FALSE(s.program.transfer.receiveActive) << c.what;
    if (!c.devFull) {
      EXPECT_EQ(s.dir.read("CAP.TXT"), sent.substr(0, 600)) << c.what;
    }
    EXPECT_EQ(s.line.opens(), 1) << c.what << ": the line stays open";
    EXPECT_EQ(s.sentAfterSetup().back(), xon) << c.what << ": the remote is released";
  }
}

// Held text is written out however the program ends: Alt-X, or a signal.
TEST(Capture, TheProgramsEndWritesHeldText) {
  struct Case {
    const char* what;
    bool bySignal;
    int status;
  } cases[] = {{"Alt-X", false, 0}, {"SIGTERM", true, 128 + SIGTERM}};
  for (const Case& c : cases) {
    Scenario s;
    s.startTerminal();
    captureTo(s, 5);
    s.remote(30, text(300));
    if (c.bySignal) {
      s.at(40, [&] { s.keyboard.signal = SIGTERM; });
    } else {
      s.press(40, key::altX);
      s.type(41, "y");
    }
    EXPECT_EQ(s.run(), c.status) << c.what;
    EXPECT_EQ(s.program.errors.endingSignal, c.bySignal ? SIGTERM : 0) << c.what;
    EXPECT_EQ(s.dir.read("CAP.TXT"), text(300)) << c.what;
    EXPECT_FALSE(s.program.line.isOpen()) << c.what;
  }
}

}  // namespace
}  // namespace telvaro::test

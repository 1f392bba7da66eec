// Transmission of a file in the running program: the bytes on the line for text, binary
// and paced files, the progress figures, the messages to the remote, XOFF and XON, the
// pacing waits, a command taken in mid-transmission, and the failures that must neither
// hang the program nor pass for a completed file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "console/console.h"
#include "settings/settings.h"
#include "support/scenario.h"
#include "transfer/transfer.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;

constexpr char xoff = 19, xon = 17;
// Alt-T's beep and the prompt take the first ticks; the file goes from about here on.
constexpr double sendingFrom = 10;

std::string letters(std::size_t n, char first = 'a') {
  std::string t;
  for (std::size_t i = 0; i < n; ++i) t += static_cast<char>(first + i % 26);
  return t;
}

struct Setup {
  std::string comm;  // "Comm. init.", e.g. ",CS,DS,LF"
  bool messages = false;
  std::string baud = "300";
};

// The terminal with 8 data bits and F.TXT holding `contents`; Alt-T at tick 5 with the
// answer `answer`. The line's record starts empty just before.
void transmit(Scenario& s, std::string_view contents, std::string_view answer,
              const Setup& setup = {"", false, "300"}) {
  s.writeDefaults({{setting::baudRate, setup.baud},
                   {setting::parity, "N"},
                   {setting::dataBits, "8"},
                   {setting::messages, setup.messages ? "Y" : "N"},
                   {setting::commInit, setup.comm.empty() ? ",CS,DS" : setup.comm}});
  s.dir.write("F.TXT", contents);
  s.startTerminal();
  s.press(3, key::altC);
  s.at(4.5, [&s] { s.line.clearWrites(); });
  s.press(5, key::altT);
  s.type(5.1, std::string(answer) + "\r");
}

bool shows(const Scenario& s, std::string_view text) {
  return s.screenText().find(text) != std::string::npos;
}

// `bytes` from the remote once, as the first write of the transmission goes out.
void remoteAtFirstRecord(Scenario& s, std::string bytes) {
  auto sent = std::make_shared<bool>(false);
  s.line.onWrite = [&s, sent, bytes](std::string_view) {
    if (*sent || !s.program.transfer.transmitActive) return;
    *sent = true;
    s.line.deliver(bytes);
  };
}

TEST(Transmission, BytesOnTheLine) {
  const std::string mid = letters(60) + '\x1a' + letters(100);  // ^Z in the first record
  struct Case {
    const char* what;
    std::string contents, answer, comm, sent;
  } cases[] = {
      {"200 bytes exactly", letters(200), "f.txt", "", letters(200)},
      {"128 bytes: the final record alone", letters(128), "f.txt", "", letters(128)},
      {"an empty file sends nothing", "", "f.txt", "", ""},
      {"^Z in an earlier record is sent", mid + "xyz", "f.txt", "", mid + "xyz"},
      {"^Z in the last record ends the file", letters(130) + "\x1a" + "rest", "f.txt", "",
       letters(130)},
      {"binary sends ^Z in the last record", letters(130) + "\x1a" + "rest", "f.txt=b", "",
       letters(130) + "\x1a" + "rest"},
      {"binary bypasses the LF option", "a\rb\r\n" + letters(200) + "\rc\r", "f.txt=b", ",CS,DS,LF",
       "a\rb\r\n" + letters(200) + "\rc\r"},
      {"text takes the LF option", "a\r" + letters(200) + "\rc", "f.txt", ",CS,DS,LF",
       "a\r\n" + letters(200) + "\r\nc"},
  };
  for (const Case& c : cases) {
    Scenario s;
    transmit(s, c.contents, c.answer, {.comm = c.comm, .messages = false, .baud = "300"});
    s.run();
    EXPECT_EQ(s.line.written(), c.sent) << c.what;
    EXPECT_GT(s.rowStarting("===END OF FILE  A:F.TXT==="), 0) << c.what << "\n" << s.screenText();
    EXPECT_FALSE(s.program.transfer.transmitActive) << c.what;
    EXPECT_FALSE(s.program.printChannel.file.isOpen()) << c.what;
    EXPECT_EQ(s.row(25), " " + std::string(helpText)) << c.what;
  }
}

// Text is echoed without its line feeds; binary announces itself and is not echoed.
TEST(Transmission, EchoOnTheScreen) {
  {
    Scenario s;
    transmit(s, "first\r\nsecond\r\n" + letters(150), "f.txt");
    s.run();
    const int first = s.rowStarting("first");
    ASSERT_GT(first, 0) << s.screenText();
    EXPECT_EQ(s.row(first + 1), "second");
    EXPECT_EQ(s.row(first + 2), letters(80));
    EXPECT_EQ(s.row(first + 3), letters(150).substr(80));
  }
  {
    Scenario s;
    transmit(s, "first\r\n" + letters(150), "f.txt=b");
    s.run();
    EXPECT_GT(s.rowStarting("(sending file as binary...)"), 0);
    EXPECT_FALSE(shows(s, "first"));
  }
}

// Status line and progress: " min. remain:" at the line's speed (charsPerMinute is the
// speed times 6), "percent remain:" paced, each figure at column 74 while the file is
// held (an XOFF waiting, or a prompt that never comes); figures that do not fit stop at
// the picture's largest value.
TEST(Transmission, ProgressOnRowTwentyFive) {
  struct Case {
    const char* what;
    std::size_t size;
    std::string answer, baud, status, figure;
  } cases[] = {
      {"300 baud: 1800 a minute", 128 * 3 + 10, "f.txt", "300",
       " Transmitting A:F.TXT (ALT-T to terminate)   min. remain:", "  0.1"},
      {"75 baud", 128 * 3 + 10 + 450 * 10, "f.txt", "75", "", " 10.6"},
      {"more than 999.9 minutes", 460000, "f.txt", "75", "", "999.9"},
      {"paced: the fraction left", 128 * 3 + 10, "f.txt=pq", "300",
       " Transmitting A:F.TXT=PQ (ALT-T to terminate)  percent remain:", ".68"},
      {"paced: never 1.00", 30000, "f.txt=pq", "300", "", ".99"},
  };
  for (const Case& c : cases) {
    Scenario s;
    std::string contents = letters(c.size);
    if (c.answer.ends_with("q")) contents[130] = '\r';  // the second record waits for Q
    transmit(s, contents, c.answer, {.comm = "", .messages = false, .baud = c.baud});
    remoteAtFirstRecord(s, std::string(1, xoff));
    s.run();
    const std::string row = s.row(25);
    if (!c.status.empty()) {
      EXPECT_EQ(row.substr(1, c.status.size()), c.status) << c.what;
    }
    EXPECT_EQ(row.substr(73), c.figure) << c.what << "\n" << row;
  }
}

TEST(Transmission, SmallFileShowsNoProgress) {
  Scenario s;
  transmit(s, letters(128) + "\x1a", "f.txt=pq");
  s.run();
  EXPECT_EQ(s.line.written(), letters(128));
}

// The messages to the remote, byte for byte, and never the file's name.
TEST(Transmission, MessagesToTheRemote) {
  const std::string start = "\r0 '===START OF FILE===\a\r";
  {
    Scenario s;
    transmit(s, letters(200), "f.txt", {.comm = "", .messages = true, .baud = "300"});
    s.run();
    EXPECT_EQ(s.line.written(), start + letters(200) + "65529 '===END OF FILE===\a\r");
  }
  {
    Scenario s;
    transmit(s, letters(300), "f.txt", {.comm = "", .messages = true, .baud = "300"});
    s.press(5.2, key::altT);  // typed ahead: taken after the first record
    s.run();
    EXPECT_EQ(s.line.written(),
              start + letters(128) + "\r===TRANSMISSION OF FILE  TERMINATED===    \a\r");
    EXPECT_GT(s.rowStarting("===TRANSMISSION OF FILE A:F.TXT TERMINATED==="), 0);
    EXPECT_EQ(s.row(25), " " + std::string(helpText));
  }
}

// Paced: line feeds left out; a full record's line ends in a blank and CR, the final
// record's in CR alone; a line across the records' border goes out in its two parts.
TEST(PacedTransmission, LinesOfFullAndFinalRecords) {
  const std::string record1 = [] {
    std::string r;
    for (int i = 0; i < 18; ++i) r += "HELLO\r\n";
    return r + "AB";
  }();
  ASSERT_EQ(record1.size(), 128u);
  Scenario s;
  transmit(s, record1 + "C\r\nHELLO\r\n", "f.txt=p");
  s.run();
  std::string expected;
  for (int i = 0; i < 18; ++i) expected += "HELLO \r";
  EXPECT_EQ(s.line.written(), expected + "AB" + "C\r" + "HELLO\r");
  EXPECT_GT(s.rowStarting("===END OF FILE  A:F.TXT==="), 0);
}

// =P2: after each line the transmitter empties, then 36 ticks; the keys are watched
// meanwhile, so a long pause still ends at Alt-T.
TEST(PacedTransmission, SecondsAfterTheTransmitterEmpties) {
  {
    Scenario s;
    transmit(s, "A\r\nB\r\nC\r\n", "f.txt=p2");
    s.line.onWrite = [&](std::string_view) { s.line.setBusyUntil(s.clock.ticks() + 10); };
    s.until(300);
    s.run();
    EXPECT_EQ(s.line.written(), "A\rB\rC\r");
    const auto& writes = s.line.writes();
    ASSERT_EQ(writes.size(), 3u);
    for (std::size_t i = 1; i < writes.size(); ++i) {
      EXPECT_GE(writes[i].tick - writes[i - 1].tick, 10 + 36) << i;
      EXPECT_LT(writes[i].tick - writes[i - 1].tick, 10 + 36 + 0.2) << i;
    }
  }
  {
    Scenario s;
    transmit(s, "A\r\nB\r\n", "f.txt=p99999");
    s.press(100, key::altT);
    s.run();
    EXPECT_EQ(s.line.written(), "A\r");
    EXPECT_GT(s.rowStarting("===TRANSMISSION OF FILE A:F.TXT TERMINATED==="), 0);
    EXPECT_LT(s.clock.ticks(), 200);
  }
}

// A prompt text releases the next line when it arrives, also split over two reads; in a
// burst of more than 128 characters it does not count; Space releases by hand. What the
// remote sends meanwhile is shown.
TEST(PacedTransmission, WaitsForThePrompt) {
  struct Case {
    const char* what;
    std::string answer;
    std::vector<std::pair<double, std::string>> remote;
    std::vector<std::pair<double, std::string>> keys;
    std::string sent;
    double secondLineAfter;  // the second line goes out at this tick or later
  } cases[] = {
      {"the prompt", "f.txt=p>", {{30, "echo\r\n>"}}, {}, "ONE\rTWO\r", 30},
      {"split across two reads", "f.txt=pok>", {{30, "O"}, {40, "K>"}}, {}, "ONE\rTWO\r", 40},
      {"not in a long burst",
       "f.txt=p>",
       {{30, std::string(130, '.') + ">"}, {50, ">"}},
       {},
       "ONE\rTWO\r",
       50},
      {"Space by hand", "f.txt=p>", {}, {{30, "x"}, {40, " "}}, "ONE\rTWO\r", 40},
      {"never: the line waits", "f.txt=p>", {{30, "ok"}}, {}, "ONE\r", 0},
  };
  for (const Case& c : cases) {
    Scenario s;
    transmit(s, "ONE\r\nTWO\r\n", c.answer);
    for (const auto& [tick, bytes] : c.remote) s.remote(tick, bytes);
    for (const auto& [tick, keys] : c.keys) s.type(tick, keys);
    s.run();
    EXPECT_EQ(s.line.written(), c.sent) << c.what;
    const auto& writes = s.line.writes();
    if (writes.size() > 1) {
      EXPECT_GE(writes[1].tick, c.secondLineAfter) << c.what;
    }
  }
  Scenario s;
  transmit(s, "ONE\r\nTWO\r\n", "f.txt=p>");
  s.remote(30, "remote says\r\nhello>");
  s.run();
  const int said = s.rowStarting("remote says");
  ASSERT_GT(said, 0) << s.screenText();
  EXPECT_EQ(s.row(said + 1), "hello>TWO");
}

// XOFF holds the transmission after the record it came in, with "<<XOFF>>"; XON goes on.
// When one read holds both, the last decides. While held only Alt-O is taken.
TEST(Transmission, XoffHoldsUntilXonOrAltO) {
  struct Case {
    const char* what;
    std::string stop;  // from the remote while the first record goes out
    std::vector<std::pair<double, KeyValue>> keys;
    double release;  // XON from the remote at this tick (0: none)
    double restAfter;
  } cases[] = {
      {"XOFF, then XON", {xoff}, {}, 40, 40},
      {"XOFF XON in one read", {xoff, xon}, {}, 0, 0},
      {"XON XOFF in one read", {xon, xoff}, {}, 50, 50},
      {"Alt-O releases; Alt-T is not taken",
       {xoff},
       {{30, extended(key::altT)}, {40, extended(key::altO)}},
       0,
       40},
  };
  for (const Case& c : cases) {
    Scenario s;
    transmit(s, letters(128 * 3), "f.txt");
    remoteAtFirstRecord(s, c.stop);
    for (const auto& [tick, key] : c.keys) s.key(tick, key);
    if (c.release > 0) s.remote(c.release, std::string(1, xon));
    std::string held;
    s.at(25, [&] { held = s.screenText(); });
    s.run();
    EXPECT_EQ(s.line.written(), letters(128 * 3)) << c.what;
    const auto& writes = s.line.writes();
    ASSERT_EQ(writes.size(), 3u) << c.what;
    EXPECT_GE(writes[1].tick, c.restAfter) << c.what;
    const bool holds = c.restAfter > 0;
    EXPECT_EQ(held.find("<<XOFF>>") != std::string::npos, holds) << c.what << "\n" << held;
    EXPECT_FALSE(s.program.transfer.xoffHold) << c.what;
    EXPECT_GT(s.rowStarting("===END OF FILE  A:F.TXT==="), 0) << c.what;
  }
}

// --- on a line that sends at its own speed ---

// One character of the line `transmit` sets up (8 data bits, no parity, one stop bit).
double characterTicks(const std::string& baud) {
  return 10 * ticksPerSecond / std::stod(baud);
}

// `transmit` on a line that sends at `baud`, the waits of virtual time running to their end
// when nothing else is due. Returns the ticks one record takes on the line.
double transmitAtLineSpeed(Scenario& s, std::string_view contents, std::string_view answer,
                           const std::string& baud) {
  s.clock.idleEndsScenario = false;
  s.line.transmitAtLineSpeed();
  transmit(s, contents, answer, {.comm = "", .messages = false, .baud = baud});
  return 128 * characterTicks(baud);
}

// The most bytes written that had not left the transmitter yet when the program wrote more:
// how far it ran ahead of the line.
std::size_t mostAhead(const FakeSerialDevice& line) {
  const std::vector<double> left = line.departures();
  std::size_t most = 0, before = 0;
  for (const auto& write : line.writes()) {
    const auto ahead =
        std::count_if(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(before),
                      [&](double at) { return at > write.tick; });
    most = std::max(most, static_cast<std::size_t>(ahead));
    before += write.bytes.size();
  }
  return most;
}

// Where the transmitter stood idle between two bytes: the tick it went idle and the tick
// the next byte started.
std::vector<std::pair<double, double>> idleGaps(const FakeSerialDevice& line, double character) {
  const std::vector<double> left = line.departures();
  std::vector<std::pair<double, double>> gaps;
  for (std::size_t i = 1; i < left.size(); ++i)
    if (left[i] - left[i - 1] > character * 1.001)
      gaps.emplace_back(left[i - 1], left[i] - character);
  return gaps;
}

// The device takes a whole file at once; the line carries it a character at a time. The
// next record is handed over only once at most one is still on its way, so the remote's
// XOFF stops the file within about a record, counted in bytes that leave the transmitter
// after the XOFF came in: the record on its way and at most the one after it. "<<XOFF>>"
// shows at once, nothing more leaves while it holds, the rest follows the XON exactly, and
// the line stands idle only while the remote holds it.
TEST(LineSpeed, XoffMidFileStopsTheOutputWithinARecord) {
  struct Case {
    const char* what;
    std::string baud, answer;
  } cases[] = {
      {"text at 300 baud", "300", "f.txt"},
      {"binary at 1200 baud", "1200", "f.txt=b"},
      {"text at 2400 baud", "2400", "f.txt"},
  };
  for (const Case& c : cases) {
    Scenario s;
    const std::string file = letters(128 * 20);
    const double record = transmitAtLineSpeed(s, file, c.answer, c.baud);
    const double character = characterTicks(c.baud);
    const double xoffAt = sendingFrom + 5.5 * record, xonAt = xoffAt + 4 * record;
    s.remote(xoffAt, std::string(1, xoff));
    s.remote(xonAt, std::string(1, xon));
    std::string held;
    s.at(xoffAt + 0.5, [&] { held = s.screenText(); });
    s.run();
    EXPECT_EQ(s.line.written(), file) << c.what;
    EXPECT_GT(s.rowStarting("===END OF FILE  A:F.TXT==="), 0) << c.what;
    EXPECT_NE(held.find("<<XOFF>>"), std::string::npos) << c.what << "\n" << held;
    const std::size_t afterXoff = s.line.sentBy(xonAt) - s.line.sentBy(xoffAt);
    EXPECT_GT(afterXoff, 0u) << c.what;
    EXPECT_LE(afterXoff, 2 * 128u) << c.what;
    EXPECT_LE(mostAhead(s.line), 128u) << c.what;
    for (const auto& [from, to] : idleGaps(s.line, character)) {
      EXPECT_GE(from, xoffAt) << c.what << ": idle from " << from << " to " << to;
      EXPECT_LE(to, xonAt + character) << c.what << ": idle from " << from << " to " << to;
    }
    // The wait blocks until the line has had its time: a look or two a record besides the
    // send's own before and after its write, not a spin.
    EXPECT_LE(s.line.outputLooks(), 5 * 20 + 10) << c.what;
  }
}

// At a high speed the wait costs nothing: the line never stands idle from the first byte
// to the last, and the file is through when the line's own time for it is.
TEST(LineSpeed, AtHighSpeedsTheLineNeverWaitsForTheProgram) {
  for (const std::string baud : {"19200", "115200"}) {
    Scenario s;
    const std::string file = letters(128 * 40 + 50);
    transmitAtLineSpeed(s, file, "f.txt", baud);
    s.run();
    EXPECT_EQ(s.line.written(), file) << baud;
    EXPECT_GT(s.rowStarting("===END OF FILE  A:F.TXT==="), 0) << baud;
    const double character = characterTicks(baud);
    EXPECT_TRUE(idleGaps(s.line, character).empty()) << baud;
    EXPECT_LE(mostAhead(s.line), 128u) << baud;
    EXPECT_LE(s.line.outputLooks(), 5 * 41 + 10) << baud;
  }
}

// While the program waits for the line the keys are taken as after each record: Alt-T
// ends the transmission at once, not a record later.
TEST(LineSpeed, KeysAreTakenWhileTheLineCatchesUp) {
  Scenario s;
  const double record = transmitAtLineSpeed(s, letters(128 * 20), "f.txt", "300");
  const double pressed = sendingFrom + 2.5 * record;
  s.press(pressed, key::altT);
  int ended = 0;
  s.at(pressed + 4.5,  // after the beep of the end
       [&] { ended = s.rowStarting("===TRANSMISSION OF FILE A:F.TXT TERMINATED==="); });
  s.run();
  EXPECT_GT(ended, 0) << s.screenText();
  for (const auto& write : s.line.writes()) EXPECT_LT(write.tick, pressed);
  EXPECT_EQ(s.line.written().size() % 128, 0u);
}

// A line that stops taking bytes in mid-file (a modem holding its line): the wait ends
// after the time its backlog needs at the line's speed and two seconds more, with the
// TIMEOUT, and the transmission ends; never "===END OF FILE".
TEST(LineSpeed, LineThatStopsTakingBytesEndsTheTransmission) {
  Scenario s;
  const double record = transmitAtLineSpeed(s, letters(128 * 20), "f.txt", "300");
  const double stopped = sendingFrom + 3.5 * record;
  s.at(stopped, [&] { s.line.stopTransmitterAt(stopped); });
  auto ended = [&] { return s.rowStarting("===TRANSMISSION OF FILE A:F.TXT TERMINATED==="); };
  int early = -1, late = -1;
  s.at(stopped + 2 * ticksPerSecond - 0.5, [&] { early = ended(); });
  s.at(stopped + 3 * record + 2 * ticksPerSecond, [&] { late = ended(); });
  s.run();
  EXPECT_EQ(early, 0);
  EXPECT_GT(late, 0) << s.screenText();
  EXPECT_TRUE(shows(s, "<<TIMEOUT>><<CHECK MODEM>>")) << s.screenText();
  EXPECT_FALSE(shows(s, "===END OF FILE"));
  for (const auto& write : s.line.writes()) EXPECT_LT(write.tick, stopped);
}

// A far end beyond the device's count (a pty, a bridge: it takes 20 KB and gives room back
// 512 bytes at a time, as a pty does) that reads at the line's own speed. The transmission
// follows it for as long as it reads, at 300 baud as at 19200, and waits out a reader that
// stops for 3 s: what is on its way needs longer than that at the line's speed. No
// TIMEOUT in 30 s, the reader never starved, and the keys taken meanwhile: Alt-T ends it.
TEST(LineSpeed, AFarEndReadingAtTheLineSpeedIsFollowed) {
  struct Case {
    std::string baud;
    double pauseAt;  // seconds after the file started; 0: no pause
  } cases[] = {{"300", 0}, {"1200", 0}, {"19200", 0}, {"300", 10}, {"1200", 10}, {"19200", 10}};
  for (const Case& c : cases) {
    const std::string what = c.baud + (c.pauseAt > 0 ? " baud, a 3 s pause" : " baud");
    Scenario s;
    const double second = ticksPerSecond, pause = c.pauseAt > 0 ? 3 : 0;
    const double rate = std::stod(c.baud) / 10;  // bytes a second
    const std::string file = letters(20480 + static_cast<std::size_t>(rate * 40));
    FakeSerialDevice::FarEnd farEnd;
    if (pause > 0)
      farEnd.pauses = {{sendingFrom + c.pauseAt * second, sendingFrom + (c.pauseAt + pause) * second}};
    s.line.readAtFarEnd(farEnd);
    s.clock.idleEndsScenario = false;
    transmit(s, file, "f.txt", {.comm = "", .messages = false, .baud = c.baud});
    const double late = sendingFrom + 30 * second;
    bool active = false;
    std::size_t read = 0;
    s.at(late, [&] {
      active = s.program.transfer.transmitActive;
      read = s.line.sentBy(late);
    });
    s.press(late, key::altT);
    int ended = 0;
    s.at(late + 0.5 * second,
         [&] { ended = s.rowStarting("===TRANSMISSION OF FILE A:F.TXT TERMINATED==="); });
    s.run();
    EXPECT_TRUE(active) << what << "\n" << s.screenText();
    EXPECT_FALSE(shows(s, "<<TIMEOUT>>")) << what;
    EXPECT_GE(static_cast<double>(read), rate * (30 - pause - 1)) << what;
    EXPECT_GT(ended, 0) << what << "\n" << s.screenText();
    EXPECT_EQ(s.line.written(), file.substr(0, s.line.written().size())) << what;
  }
}

// The line hangs up while the remote holds the file with XOFF, so no XON can come: the
// transmission ends as ended by hand within a second, after the line error and the
// TIMEOUT, and row 25 says that the line is away.
TEST(Transmission, AHangUpDuringAnXoffHoldEndsIt) {
  Scenario s;
  transmit(s, letters(128 * 10), "f.txt");
  remoteAtFirstRecord(s, std::string(1, xoff));
  const double hangUp = 30;
  s.at(hangUp, [&] { s.line.goAway(); });
  int ended = -1;
  std::string status;
  s.at(hangUp + ticksPerSecond, [&] {
    ended = s.rowStarting("===TRANSMISSION OF FILE A:F.TXT TERMINATED===");
    status = s.row(25);
  });
  s.run();
  EXPECT_GT(ended, 0) << s.screenText();
  std::string flowing = s.screenText();  // the marks run on past the end of their row
  std::erase(flowing, '\n');
  EXPECT_NE(flowing.find("<<XOFF>><<>><<TIMEOUT>><<CHECK MODEM>>"), std::string::npos)
      << s.screenText();
  EXPECT_EQ(status.find("LINE AWAY since"), 1u) << status;
  EXPECT_FALSE(s.program.transfer.transmitActive);
  EXPECT_FALSE(s.program.transfer.xoffHold);
  EXPECT_EQ(s.line.written(), letters(128));
}

// A view in a pacing wait: the view runs, then the transmission goes on at the very next
// character (the wait the key ended is over) and the bytes are those of a transmission
// without the view.
TEST(Transmission, ViewInAPacingWaitThenTheRest) {
  Scenario s;
  const std::string record1 = letters(120) + "\r\nxyz\r\n";
  ASSERT_EQ(record1.size(), 127u);
  transmit(s, record1 + "\r" + "LAST\r\n", "f.txt=p>");
  s.dir.write("OTHER.TXT", "the other file\r\n");
  s.press(30, key::altV);
  s.type(30.1, "other.txt\r");
  double viewEnded = 0;
  s.at(60, [&] { viewEnded = s.rowStarting("===END OF FILE A:OTHER.TXT ==="); });
  s.remote(70, ">");
  s.remote(80, ">");
  s.remote(90, ">");
  s.run();
  EXPECT_GT(viewEnded, 0) << s.screenText();
  EXPECT_EQ(s.line.written(), letters(120) + " \r" + "xyz \r" + " \r" + "LAST\r");
  const auto& writes = s.line.writes();
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_LT(writes[1].tick, 60) << "the key ended the wait: xyz went out after the view";
  EXPECT_GE(writes[2].tick, 70);
  EXPECT_GT(s.rowStarting("===END OF FILE  A:F.TXT==="), 0) << s.screenText();
}

// A screen dump and a PgUp typed ahead in text mode: each is taken after a record, the
// dump's command ends and the transmission goes on with the next record.
TEST(Transmission, ScreenDumpThenTheRestAndPgUpEndsIt) {
  {
    Scenario s;
    transmit(s, letters(128 * 3), "f.txt");
    s.press(5.2, key::altS);
    s.run();
    EXPECT_EQ(s.line.written(), letters(128 * 3));
    EXPECT_TRUE(fs::exists(s.dir / "SCRNDUMP.QDX"));
    EXPECT_GT(s.rowStarting("===END OF FILE  A:F.TXT==="), 0);
  }
  {
    Scenario s;
    transmit(s, letters(128 * 3), "f.txt");
    s.press(5.2, key::pgUp);
    s.run();
    EXPECT_EQ(s.line.written(), letters(128));
    EXPECT_GT(s.rowStarting("===TRANSMISSION OF FILE A:F.TXT TERMINATED==="), 0);
  }
}

// The file deleted or cut short in mid-transmission ends it with the reason, never as a
// completed file.
TEST(Transmission, FileGoneOrCutShortEndsIt) {
  {
    Scenario s;
    transmit(s, "ONE\r\nTWO\r\n", "f.txt=p>");
    s.press(30, key::altY);
    s.type(30.1, "f.txt\ry");
    s.run();
    EXPECT_EQ(s.line.written(), "ONE\r");
    EXPECT_GT(s.rowStarting("*** File not found."), 0) << s.screenText();
    EXPECT_GT(s.rowStarting("===TRANSMISSION OF FILE A:F.TXT TERMINATED==="), 0);
    EXPECT_FALSE(fs::exists(s.dir / "F.TXT")) << "taking the file back never creates it";
  }
  {
    Scenario s;
    transmit(s, "ONE\r\n" + letters(300), "f.txt=p>");
    s.at(30, [&] { fs::resize_file(s.dir / "F.TXT", 100); });
    s.remote(31, ">");
    s.run();
    EXPECT_EQ(s.line.written(), "ONE \r" + letters(123));
    EXPECT_GT(s.rowStarting("*** Input past end."), 0) << s.screenText();
    EXPECT_GT(s.rowStarting("===TRANSMISSION OF FILE A:F.TXT TERMINATED==="), 0);
  }
}

// A line that does not take the file ends the transmission after the TIMEOUT: a
// transmitter that never empties (after its bound), a line that refuses the start message
// or a record. Never "===END OF FILE".
TEST(Transmission, LineThatDoesNotTakeTheFile) {
  {
    Scenario s;
    transmit(s, "A\r\nB\r\n", "f.txt=p");
    s.at(4.6, [&] { s.line.setBusyUntil(1e9); });
    // Two seconds and the time a few bytes need at 300 baud after the line went out.
    auto ended = [&] { return s.rowStarting("===TRANSMISSION OF FILE A:F.TXT TERMINATED==="); };
    int before = -1, after = -1;
    s.at(sendingFrom + 2 * 18.2 - 1, [&] { before = ended(); });
    s.at(sendingFrom + 2.5 * 18.2, [&] { after = ended(); });
    s.run();
    EXPECT_EQ(s.line.written(), "A\r");
    EXPECT_TRUE(shows(s, "<<TIMEOUT>><<CHECK MODEM>>")) << s.screenText();
    EXPECT_EQ(before, 0);
    EXPECT_GT(after, 0);
  }
  for (const bool messages : {false, true}) {
    Scenario s;
    transmit(s, letters(128 * 20), "f.txt", {.comm = "", .messages = messages, .baud = "300"});
    s.at(sendingFrom - 1, [&] { s.line.failWritesWith(24); });
    s.run();
    EXPECT_EQ(s.line.written(), "") << messages;
    EXPECT_TRUE(shows(s, "<<TIMEOUT>><<CHECK MODEM>>")) << messages;
    EXPECT_GT(s.rowStarting("===TRANSMISSION OF FILE A:F.TXT TERMINATED==="), 0)
        << messages << s.screenText();
    EXPECT_FALSE(s.program.transfer.transmitActive);
    EXPECT_FALSE(shows(s, "===END OF FILE"));
  }
}

// A line error in what comes in is reported and the file goes on whole; the keys are
// looked at first.
TEST(Transmission, LineErrorInWhatComesIn) {
  Scenario s;
  transmit(s, letters(128 * 3), "f.txt");
  s.line.onWrite = [&](std::string_view) {
    if (s.program.transfer.transmitActive) s.line.flagLineError();
  };
  s.run();
  EXPECT_EQ(s.line.written(), letters(128 * 3));
  EXPECT_TRUE(shows(s, "<<>>"));
  EXPECT_GT(s.rowStarting("===END OF FILE  A:F.TXT==="), 0);
}

}  // namespace
}  // namespace telvaro::test

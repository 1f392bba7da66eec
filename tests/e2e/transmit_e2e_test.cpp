// Transmission on the real binary in tmux, COM1: bound to a pty whose far end the test
// reads as the remote: a text file arrives exactly, a binary one unchanged whatever the
// line's LF option, and the remote's XOFF holds the file ("<<XOFF>>") until its XON.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "settings/settings.h"
#include "support/bound_line.h"
#include "support/file_text.h"
#include "support/pty.h"
#include "support/tmux.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path binary = fs::path(TELVARO_BINARY_DIR) / "telvaro";

std::string patterned(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; text.size() < n; ++i) {
    text += std::to_string(i) + ":";
    while (text.size() % 64 != 62 && text.size() < n) text += static_cast<char>('A' + i % 26);
    text += "\r\n";
  }
  text.resize(n);
  return text;
}

class TransmitE2e : public ::testing::Test {
 protected:
  // The program on 8 data bits, with `commInit` as the line's options.
  void start(const std::string& commInit = ",CS,DS", const std::string& baud = "300") {
    ASSERT_TRUE(fs::exists(binary)) << binary << " is not built";
    ASSERT_TRUE(line_.ok());
    DefaultsTable table = builtInDefaults();
    table.value[setting::baudRate] = baud;
    table.value[setting::parity] = "N";
    table.value[setting::dataBits] = "8";
    table.value[setting::commInit] = commInit;
    std::ofstream(line_.dir() / "telvaro.def", std::ios::binary) << formatDefaultsFile(table);
    ASSERT_TRUE(tmux_.start("exec " + binary.string(), line_.dir()));
    ASSERT_TRUE(tmux_.waitForRow(25, "Hit any key to continue", 10s));
    tmux_.sendKeys({"Space"});
    ASSERT_TRUE(tmux_.waitForRow(1, "===Proceed ...", 10s));
    // The modem set-up goes out at the start; what follows is the file.
    ASSERT_NE(line_.lineText(patience, "F 4\r").find("F 4\r"), std::string::npos);
  }

  void transmit(const std::string& name, std::string_view contents, const std::string& option) {
    std::ofstream(line_.dir() / name, std::ios::binary) << contents;
    tmux_.sendKeys({"M-t"});
    ASSERT_TRUE(tmux_.waitFor("   specification:"));
    tmux_.sendText(name + option);
    tmux_.sendKeys({"Enter"});
  }

  // What the remote reads until `count` bytes came, or nothing more for `quiet`, within
  // `limit`.
  std::string read(std::size_t count, std::chrono::milliseconds quiet,
                   std::chrono::milliseconds limit = 30s) {
    std::string got;
    const auto end = Clock::now() + limit;
    auto lastByte = Clock::now();
    while (got.size() < count && Clock::now() < end && Clock::now() - lastByte < quiet) {
      pollfd in{line_.pty().master(), POLLIN, 0};
      if (::poll(&in, 1, 10) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(line_.pty().master(), buffer, sizeof buffer);
      if (n <= 0) continue;
      got.append(buffer, static_cast<std::size_t>(n));
      lastByte = Clock::now();
    }
    return got;
  }

  // The remote reading no faster than `rate` bytes a second, exactly that while there is
  // something to read, for `seconds`.
  std::string readAtRate(double rate, std::chrono::milliseconds seconds) {
    std::string got;
    const auto start = Clock::now(), end = start + seconds;
    while (Clock::now() < end) {
      const std::chrono::duration<double> elapsed = Clock::now() - start;
      const double allowed = rate * elapsed.count() - static_cast<double>(got.size());
      char buffer[4096];
      if (allowed >= 1) {
        const auto n = ::read(line_.pty().master(), buffer,
                              std::min(sizeof buffer, static_cast<std::size_t>(allowed)));
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
      }
      ::poll(nullptr, 0, 5);
    }
    return got;
  }

  // The program at `baud` sending BIG.TXT, as much as the pty holds and `more`; the
  // first bytes the remote read are in `got`.
  std::string startFillingThePty(const std::string& baud, std::size_t more, std::string& got) {
    const std::size_t hold = ptyHolds(128);
    EXPECT_GT(hold, 0u);
    start(",CS,DS", baud);
    const std::string text = patterned(hold + more);
    transmit("big.txt", text, "");
    got = read(1, 10s);
    EXPECT_FALSE(got.empty());
    return text;
  }

  // True once the screen has not changed for `quiet`, within `limit`.
  bool screenStandsStill(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    std::string last = tmux_.screen();
    auto since = Clock::now();
    while (Clock::now() < end) {
      std::this_thread::sleep_for(50ms);
      std::string now = tmux_.screen();
      if (now != last) {
        last = std::move(now);
        since = Clock::now();
      } else if (Clock::now() - since >= quiet) {
        return true;
      }
    }
    return false;
  }

  // The remote takes the rest at once: the file ends, and it arrived exactly.
  void takeTheRest(const std::string& text, std::string got) {
    got += read(text.size() - got.size(), 10s, 60s);
    ASSERT_TRUE(tmux_.waitFor("===END OF FILE  A:BIG.TXT===", 30s));
    got += read(1, 500ms);
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text) << "what arrived differs from the file";
  }

  BoundLine line_;
  Tmux tmux_;
};

// A pty whose far end reads at the line's own rate: the pty takes kilobytes at once and
// then gives room back only now and then (512 bytes at a time, 4 s apart at 1200 baud).
// The program waits for that room without holding up the keys or the screen (Alt-E is
// taken meanwhile), and the time it allows is what is on its way at the line's speed: no
// TIMEOUT. Then the remote takes the rest at once, and the file is there exactly.
TEST_F(TransmitE2e, AFarEndReadingAtTheLineRateIsFollowed) {
  std::string got;
  const std::string text = startFillingThePty("1200", 8 << 10, got);
  // On a busy machine the pty may take more than it seemed to hold: the program is
  // waiting for the line once its echo stands still, and only then can the message be
  // seen before the file's echo scrolls it away.
  EXPECT_TRUE(screenStandsStill(1s, 20s)) << tmux_.screen();
  got += readAtRate(120, 1s);
  tmux_.sendKeys({"M-e"});
  EXPECT_TRUE(tmux_.waitFor("===ECHO ON===", 10s)) << "keys wait for the line\n"
                                                   << tmux_.screen();
  got += readAtRate(120, 5s);
  EXPECT_FALSE(tmux_.waitFor("<<TIMEOUT>>", 10ms));
  takeTheRest(text, got);
}

// At 19200 baud the remote reads at the line's rate and then stops for 3 s: the pty holds
// more than the line carries in that time, so the program waits it out.
TEST_F(TransmitE2e, AFarEndThatPausesForThreeSecondsIsWaitedFor) {
  std::string got;
  const std::string text = startFillingThePty("19200", 16 << 10, got);
  got += readAtRate(1920, 1s);
  std::this_thread::sleep_for(3s);
  EXPECT_FALSE(tmux_.waitFor("<<TIMEOUT>>", 10ms));
  takeTheRest(text, got);
}

// The remote holds the file with XOFF and the line then hangs up: no XON can come. The
// transmission ends at once as ended by hand, and row 25 says that the line is away.
TEST_F(TransmitE2e, AHangUpDuringAnXoffHoldEndsTheTransmission) {
  start();
  const std::string text = patterned(256 << 10);
  transmit("big.txt", text, "");
  ASSERT_FALSE(read(1, 10s).empty());
  ASSERT_TRUE(line_.pty().send("\x13"));
  ASSERT_TRUE(tmux_.waitFor("<<XOFF>>", 10s));
  line_.unplug();
  EXPECT_TRUE(tmux_.waitFor("===TRANSMISSION OF FILE A:BIG.TXT TERMINATED===", 3s));
  EXPECT_TRUE(tmux_.waitForRow(25, "LINE AWAY since", 1s)) << tmux_.row(25);
}

TEST_F(TransmitE2e, TwoHundredBytesArriveExactly) {
  start();
  const std::string text = patterned(200);
  transmit("text.txt", text, "");
  const std::string got = read(text.size(), 10s);
  ASSERT_TRUE(tmux_.waitFor("===END OF FILE  A:TEXT.TXT===", 10s));
  EXPECT_EQ(got + read(1, 500ms), text);
}

TEST_F(TransmitE2e, BinaryArrivesUnchangedWithTheLfOption) {
  start(",CS,DS,LF");
  std::string data;
  for (int i = 0; i < 1000; ++i) data += static_cast<char>((i * 37) % 256);
  data += "\r\r\n\x1a\x11\x13\r";
  transmit("data.bin", data, "=b");
  const std::string got = read(data.size(), 10s);
  ASSERT_TRUE(tmux_.waitFor("===END OF FILE  A:DATA.BIN===", 10s));
  EXPECT_TRUE(got + read(1, 500ms) == data) << got.size() << " bytes of " << data.size();
}

// The remote stops the file at once and lets it go on after a while: what was on its way
// when the XOFF went still arrives, then nothing until the XON, then the rest, exactly.
TEST_F(TransmitE2e, XoffHoldsTheFileUntilXon) {
  start();
  const std::string text = patterned(256 << 10);
  transmit("big.txt", text, "");
  std::string got = read(1, 10s);
  ASSERT_FALSE(got.empty());
  ASSERT_TRUE(line_.pty().send("\x13"));
  got += read(text.size(), 1s);
  ASSERT_TRUE(tmux_.waitFor("<<XOFF>>", 10s));
  const std::size_t held = got.size();
  EXPECT_LT(held, text.size()) << "the file was held";
  EXPECT_EQ(read(1, 1s), "") << "nothing goes out while held";
  ASSERT_TRUE(line_.pty().send("\x11"));
  got += read(text.size() - held, 10s, 60s);
  ASSERT_TRUE(tmux_.waitFor("===END OF FILE  A:BIG.TXT===", 30s));
  got += read(1, 500ms);
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text) << "what arrived differs from the file";
}

// At a low speed on a pty. A pty passes what the program writes to its far end at once:
// its driver holds nothing (TIOCOUTQ stays 0) while the far end's side keeps kilobytes the
// program cannot see, so only the fake line shows output draining at a line's speed. What
// a pty does show: the program takes the tty's word for what is on its way, so a file at
// 300 baud is not held to 30 bytes a second; and the remote's XOFF stops the program's own
// output within a record: what still arrives is what the pty held and the rest of the
// record the program was writing. What a pty holds is no constant figure: once its far
// end has read part of it, the kernel's bookkeeping of its buffers lets it take up to a
// few hundred bytes more than a fresh one (16.9 to 21.0 KB seen where a fresh one takes
// 20480), so the bound here allows for that; the fake line pins the exact record.
TEST_F(TransmitE2e, AtALowSpeedXoffStopsTheProgramWithinARecord) {
  const std::size_t hold = ptyHolds(128);
  ASSERT_GT(hold, 0u);
  start();  // 300 baud, as the built-in defaults have it
  const std::string text = patterned(hold + (128 << 10));
  const auto started = Clock::now();
  transmit("big.txt", text, "");
  std::string got = read(8192, 10s);
  ASSERT_GE(got.size(), 8192u);
  ASSERT_TRUE(line_.pty().send("\x13"));
  const std::size_t atXoff = got.size();
  // Not read until the XOFF is in the program's tty (waiting there while the program waits
  // for room) or taken: the pty bounds what the program can write meanwhile.
  ASSERT_TRUE(eventually([&] {
    return line_.pty().queuedAtSlave() > 0 || tmux_.waitFor("<<XOFF>>", 0ms);
  }));
  got += read(text.size(), 1s);
  ASSERT_TRUE(tmux_.waitFor("<<XOFF>>", 10s));
  const std::size_t afterXoff = got.size() - atXoff;
  const std::size_t bookkeeping = 1024;
  EXPECT_LE(afterXoff, hold + bookkeeping + 128) << "a fresh pty holds " << hold;
  EXPECT_LT(got.size(), text.size()) << "the file was held";
  ASSERT_TRUE(line_.pty().send("\x11"));
  got += read(text.size() - got.size(), 10s, 60s);
  EXPECT_LT(Clock::now() - started, 30s)
      << "300 baud would take " << text.size() / 30 / 60 << " minutes";
  ASSERT_TRUE(tmux_.waitFor("===END OF FILE  A:BIG.TXT===", 30s));
  got += read(1, 500ms);
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text) << "what arrived differs from the file";
}

}  // namespace
}  // namespace telvaro::test

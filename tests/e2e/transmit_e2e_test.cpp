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
  void start(const std::string& commInit = ",CS,DS") {
    ASSERT_TRUE(fs::exists(binary)) << binary << " is not built";
    ASSERT_TRUE(line_.ok());
    DefaultsTable table = builtInDefaults();
    table.value[setting::parity] = "N";
    table.value[setting::dataBits] = "8";
    table.value[setting::commInit] = commInit;
    std::ofstream(line_.dir() / "telvaro.def", std::ios::binary) << formatDefaultsFile(table);
    ASSERT_TRUE(tmux_.start("exec " + binary.string(), line_.dir()));
    ASSERT_TRUE(tmux_.waitForRow(25, "Hit any key to continue", 10s));
    tmux_.sendKeys({"Space"});
    ASSERT_TRUE(tmux_.waitForRow(1, "===Proceed ...", 10s));
    // The modem set-up goes out at the start; what follows is the file.
    ASSERT_NE(line_.lineText(2s, "F 4\r").find("F 4\r"), std::string::npos);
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

  BoundLine line_;
  Tmux tmux_;
};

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
// record the program was writing, nothing more.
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
  // Not read for a while: the pty bounds what the program can write meanwhile, and the
  // program has long seen the XOFF once it is read again.
  std::this_thread::sleep_for(300ms);
  got += read(text.size(), 1s);
  ASSERT_TRUE(tmux_.waitFor("<<XOFF>>", 10s));
  const std::size_t afterXoff = got.size() - atXoff;
  EXPECT_LE(afterXoff, hold + 128) << "the pty holds " << hold;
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

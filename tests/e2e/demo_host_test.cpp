// The demo host through the network modem: greeting, typing, XMODEM with lrzsz sx, hang-up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "demo_host_process.h"
#include "support/loopback.h"

namespace telvaro {
namespace {

using namespace loopback;
using namespace std::chrono_literals;

// A checksum XMODEM receiver on the modem line, as the program's own would run it.
std::optional<std::string> xmodemReceive(ModemLine& line) {
  // A NAK asks for the first block, each complete block is answered with ACK or NAK, and EOT ends
  // the file. Past the deadline the result is nullopt, which keeps a stalled transfer apart from
  // an empty file.
  const char nak = 21, ack = 6, soh = 1, eot = 4;
  std::string file, buffer;
  std::uint8_t expected = 1;
  auto deadline = SteadyClock::now() + 30s;
  // An hour in the past, so the first NAK goes out on the first pass instead of a second later.
  auto lastNak = SteadyClock::now() - 1h;
  bool started = false;
  while (SteadyClock::now() < deadline) {
    if (!started && SteadyClock::now() - lastNak > 1s) {
      line.type(std::string(1, nak));
      lastNak = SteadyClock::now();
    }
    pollfd p{line.queue.wakeFd(), POLLIN, 0};
    ::poll(&p, 1, 50);
    buffer += line.drain();
    while (!buffer.empty()) {
      // EOT counts only where a block would start; a 4 within the data is removed with its whole
      // block below.
      if (buffer[0] == eot) {
        line.type(std::string(1, ack));
        return file;
      }
      if (buffer[0] != soh) {
        buffer.erase(0, 1);
        continue;
      }
      // A block is SOH, number, complement, 128 data bytes and checksum, 132 in all; a partial one
      // stays buffered for the next read.
      if (buffer.size() < 132) break;
      started = true;
      auto block = static_cast<std::uint8_t>(buffer[1]);
      std::uint8_t sum = 0;
      for (int i = 3; i < 131; ++i)
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(buffer[i]));
      bool good = static_cast<std::uint8_t>(buffer[2]) == static_cast<std::uint8_t>(255 - block) &&
                  sum == static_cast<std::uint8_t>(buffer[131]);
      // A good block that comes again, as after a lost ACK, is acknowledged but not appended
      // twice.
      if (good && block == expected) {
        file += buffer.substr(3, 128);
        ++expected;
      }
      line.type(std::string(1, good ? ack : nak));
      buffer.erase(0, 132);
    }
  }
  return std::nullopt;
}

// Every byte value, runs of 0xFF and the carriage return pairs telnet treats specially.
std::string awkwardFile() {
  std::string s;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  s += std::string(200, '\xFF');
  // The explicit length keeps the NUL; without it the string would end after the first carriage
  // return.
  s += std::string("\r\0\r\n\r\r\xFF\r", 8);
  return s;
}

TEST(DemoHost, GreetsEchoesSendsAFileWithXmodemAndHangsUp) {
  auto dir =
      std::filesystem::temp_directory_path() / ("telvaro-demo-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto path = dir / "awkward.bin";
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // host starts.
  std::ofstream(path, std::ios::binary) << awkwardFile();
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "raw" : "telnet");
    std::vector<std::string> extra = {"--file", path.string()};
    if (raw) extra.push_back("--raw");
    DemoHost host(extra);
    ASSERT_GT(host.port(), 0);
    ModemLine line;
    line.type(std::string(raw ? "ATDP" : "ATDT") + "127.0.0.1:" + std::to_string(host.port()) +
              "\r");
    EXPECT_NE(line.waitFor("CONNECTED\r\n").find("CONNECTED"), std::string::npos);
    EXPECT_NE(line.waitFor("> ").find("Welcome to the TELVARO demo host."), std::string::npos);

    line.type("hello\r");
    // The comparison is exact, so the earlier wait has to have consumed the first prompt, and a
    // doubled echo would fail here.
    EXPECT_EQ(line.waitFor("> "), "hello\r\nYou typed: hello\r\n> ");

    line.type("send\r");
    EXPECT_NE(line.waitFor("receive now.\r\n").find("Sending"), std::string::npos);
    auto received = xmodemReceive(line);
    ASSERT_TRUE(received.has_value());
    std::string file = awkwardFile();
    // XMODEM sends whole blocks: 976 bytes become (976 + 127) / 128 = 8 blocks, 1024 bytes, and
    // the last 48 are 0x1A padding.
    ASSERT_EQ(received->size(), (file.size() + 127) / 128 * 128);
    EXPECT_TRUE(received->substr(0, file.size()) == file) << "the file arrives intact";
    EXPECT_EQ(received->substr(file.size()), std::string(received->size() - file.size(), '\x1A'));
    EXPECT_NE(line.waitFor("> ", 10s).find("Transfer complete."), std::string::npos);

    line.type("bye\r");
    EXPECT_NE(line.waitFor("NO CARRIER\r\n").find("Goodbye."), std::string::npos);
    EXPECT_TRUE(host.exited(5s)) << "--once ends with the caller";
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace telvaro

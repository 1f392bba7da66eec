// The engines against far ends nobody here wrote, on real time over a pty: a receiver that
// only ever asks for CRC (a board's boot loader: tools/crc_only_receiver), the same one
// falling back to NAK after three requests, and python3-xmodem both ways
// (tools/xmodem_peer.py).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <tuple>

#include "protocols/xmodem.h"
#include "protocols/xmodem_family.h"
#include "support/peer_line.h"

namespace telvaro::test {
namespace {

using namespace std::chrono_literals;

// The engines of an option letter: the family's, or the checksum engines of "=X".
std::optional<XmodemVariant> familyOf(char letter) {
  if (letter == 'C') return XmodemVariant::Crc;
  if (letter == 'K') return XmodemVariant::OneK;
  return std::nullopt;
}

TransmitEnd transmit(char letter, PeerLine& line, const std::string& data) {
  line.driver.source = data;
  const auto family = familyOf(letter);
  return family ? FamilySender(line.family, *family).run() : XmodemSender(line.driver).run();
}

ReceiveEnd receive(char letter, PeerLine& line) {
  const auto family = familyOf(letter);
  return family ? FamilyReceiver(line.family, *family).run() : XmodemReceiver(line.driver).run();
}

// What this program's sender fills the last block with.
char fillOf(char letter) {
  return letter == 'X' ? '\0' : '\x1A';
}

// The line from the receiver's log: "started after N request(s) (CRC)".
std::string startLine(const std::string& log) {
  const auto at = log.find("started after");
  return at == std::string::npos ? "" : log.substr(at, log.find(" at ", at) - at);
}

// The boot loader's receiver asks with "C" every 3 seconds: a CRC sender starts on the
// first, whether or not the receiver would fall back to NAK later. The checksum sender
// meets the fallback (three requests a fifth of a second apart) and starts on the NAK.
struct StartCase {
  char letter;
  std::vector<std::string> receiverOptions;
  std::string started;
};

class XmodemWithCrcOnlyReceiver : public ::testing::TestWithParam<StartCase> {};

TEST_P(XmodemWithCrcOnlyReceiver, SenderStartsOnTheFirstRequestItTakes) {
  const StartCase& c = GetParam();
  const std::string data = randomBytes(3000, 21);
  PeerLine line;
  line.onceWaiting = [&] { line.peer.run(crcOnlyReceiver("out.bin", c.receiverOptions)); };
  EXPECT_EQ(transmit(c.letter, line, data), TransmitEnd::Complete) << line.driver.screen();
  EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
  EXPECT_EQ(startLine(line.peer.log()), c.started) << line.peer.log();
  EXPECT_TRUE(line.peer.file("out.bin") == paddedWith(data, fillOf(c.letter)));
}

INSTANTIATE_TEST_SUITE_P(
    Variants, XmodemWithCrcOnlyReceiver,
    ::testing::Values(StartCase{'C', {}, "started after 1 request(s) (CRC)"},
                      StartCase{'K', {}, "started after 1 request(s) (CRC)"},
                      StartCase{'C', {"--nak-after", "3"}, "started after 1 request(s) (CRC)"},
                      StartCase{'K', {"--nak-after", "3"}, "started after 1 request(s) (CRC)"},
                      StartCase{'X',
                                {"--nak-after", "3", "--interval", "0.2"},
                                "started after 4 request(s) (checksum)"}),
    [](const auto& info) {
      return std::string(1, info.param.letter) +
             (info.param.receiverOptions.empty() ? "_CrcOnly" : "_NakAfterThree");
    });

// python3-xmodem in one of its modes ("xmodem": 128-byte blocks, its receiver asks with
// NAK; "crc": its receiver asks with "C"; "1k": 1024-byte blocks, the last one filled)
// against the engines of an option letter, a file of a given size.
using PythonCase = std::tuple<char, std::string, std::size_t>;

class XmodemWithPython : public ::testing::TestWithParam<PythonCase> {
 protected:
  char letter() const { return std::get<0>(GetParam()); }
  const std::string& mode() const { return std::get<1>(GetParam()); }
  std::size_t size() const { return std::get<2>(GetParam()); }
};

class XmodemFromPython : public XmodemWithPython {};
class XmodemToPython : public XmodemWithPython {};

TEST_P(XmodemFromPython, ReceiverTakesItsBlocks) {
  const std::string data = randomBytes(size(), 22);
  PeerLine line;
  line.peer.write("data.bin", data);
  line.peer.run(pythonXmodem("send", mode(), "data.bin"));
  EXPECT_EQ(receive(letter(), line), ReceiveEnd::Complete) << line.driver.screen();
  EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
  std::string blocks = data;
  blocks.resize((data.size() + 1023) / 1024 * 1024, '\x1A');  // python fills a 1K block
  if (mode() != "1k") blocks = paddedWith(data, '\x1A');
  EXPECT_TRUE(line.driver.received() == blocks);
}

TEST_P(XmodemToPython, SenderIsTakenByIt) {
  const std::string data = randomBytes(size(), 23);
  PeerLine line;
  line.onceWaiting = [&] { line.peer.run(pythonXmodem("receive", mode(), "out.bin")); };
  EXPECT_EQ(transmit(letter(), line, data), TransmitEnd::Complete) << line.driver.screen();
  EXPECT_EQ(line.peer.wait(10s), 0) << line.peer.log();
  EXPECT_TRUE(line.peer.file("out.bin") == paddedWith(data, fillOf(letter())));
}

std::string pythonCaseName(const ::testing::TestParamInfo<PythonCase>& info) {
  const auto& [letter, mode, size] = info.param;
  return std::string(1, letter) + "_" + mode + "_" + std::to_string(size);
}

// No empty file: python3-xmodem's receiver takes an EOT before the first block for noise.
const auto sizes = ::testing::Values(std::size_t(1), std::size_t(1025), std::size_t(33000));

// "=C" answers both of python's senders; "=K" takes its 1K blocks.
INSTANTIATE_TEST_SUITE_P(Modes, XmodemFromPython,
                         ::testing::Combine(::testing::Values('X', 'C'),
                                            ::testing::Values(std::string("xmodem")), sizes),
                         pythonCaseName);
INSTANTIATE_TEST_SUITE_P(OneK, XmodemFromPython,
                         ::testing::Combine(::testing::Values('C', 'K'),
                                            ::testing::Values(std::string("1k")), sizes),
                         pythonCaseName);
// python's receiver asks with NAK ("xmodem") or "C" ("crc", "1k" alike): "=C" and "=K"
// send to both, "=X" to the first.
INSTANTIATE_TEST_SUITE_P(Checksum, XmodemToPython,
                         ::testing::Combine(::testing::Values('X', 'C', 'K'),
                                            ::testing::Values(std::string("xmodem")), sizes),
                         pythonCaseName);
INSTANTIATE_TEST_SUITE_P(Crc, XmodemToPython,
                         ::testing::Combine(::testing::Values('C', 'K'),
                                            ::testing::Values(std::string("crc")), sizes),
                         pythonCaseName);

}  // namespace
}  // namespace telvaro::test

// ZMODEM in the running program on the virtual clock: a far end that answers each header
// the program sends, a full disk in mid-file, and the terminal's look for a sender's start
// when it comes in pieces or is turned off with part of it held.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocols/zmodem.h"
#include "settings/settings.h"
#include "support/file_size_limit.h"
#include "support/scenario.h"
#include "support/xmodem_driver.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;
using namespace zmodem;

std::string hex(const ZHeader& h) {
  Escaper e;
  return encodeHeader(h, HeaderForm::Hex, e);
}
std::string bin(const ZHeader& h) {
  Escaper e;
  return encodeHeader(h, HeaderForm::Bin32, e);
}
std::string sub(std::string_view data, char end) {
  Escaper e;
  return encodeSubpacket(data, end, true, e);
}

// A sender of one file `name` holding `data`: ZFILE on ZRINIT, the data from each ZRPOS's
// position in subpackets of 1 KiB, ZEOF, and ZFIN once the file is done.
struct Sender {
  std::string name, data;
  bool done = false;
  std::string answer(const ZHeader& h) {
    if (h.type == ZRINIT && !done) return bin(flagsHeader(ZFILE, ZCBIN)) +
                                          sub(fileInfo({name, std::int64_t(data.size()), 0}), ZCRCW);
    if (h.type == ZRINIT) return hex(positionHeader(ZFIN, 0));
    if (h.type != ZRPOS) return {};
    std::string out = bin(positionHeader(ZDATA, h.position()));
    for (std::size_t at = static_cast<std::size_t>(h.position()); at < data.size(); at += 1024)
      out += sub(data.substr(at, 1024), at + 1024 >= data.size() ? ZCRCE : ZCRCG);
    done = true;
    return out + bin(positionHeader(ZEOF, std::int64_t(data.size())));
  }
};

// The terminal on 8 data bits, messages off; from tick 4.5 each header the program sends
// is answered by `answer` half a tick later.
void start(Scenario& s, std::function<std::string(const ZHeader&)> answer) {
  s.writeDefaults({{setting::parity, "N"}, {setting::dataBits, "8"}, {setting::messages, "N"}});
  s.clock.idleEndsScenario = false;
  s.program.options.zmodemAutoStart = true;
  s.startTerminal();
  s.press(3, key::altC);
  s.at(4.5, [&s, answer] {
    s.line.clearWrites();
    s.line.onWrite = [&s, answer](std::string_view bytes) {
      FrameReader reader([b = std::string(bytes)]() mutable { return std::exchange(b, {}); });
      for (auto got = reader.readHeader(); got.result == FrameReader::Result::Ok;
           got = reader.readHeader()) {
        const std::string reply = answer(got.header);
        if (!reply.empty()) s.remote(s.program.os.clock.ticks() + 0.5, reply);
      }
    };
  });
}

std::vector<std::string> hiddenFiles(const Scenario& s) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(s.dir.path()))
    if (entry.path().filename().string().starts_with("."))
      names.push_back(entry.path().filename().string());
  return names;
}

// A full disk in mid-file: the trap's report, the cancel to the sender, nothing under the
// file's name and its part kept hidden; the same sender then resumes it when there is room.
TEST(ZmodemInProgram, AFullDiskCancelsAndKeepsThePartForTheNextRun) {
  const std::string data = randomBytes(6000, 81);
  std::optional<FileSizeLimit> full;
  {
    Scenario s;
    Sender sender{"big.bin", data};
    start(s, [&](const ZHeader& h) {
      if (h.type == ZRPOS && !full) full.emplace(2048);
      return sender.answer(h);
    });
    s.press(5, key::altR);
    s.type(5.1, "a:=z\r");
    s.run();
    full.reset();
    const std::string screen = s.screenText();
    EXPECT_GT(s.rowStarting("*** DISK IS FULL"), 0) << screen;
    EXPECT_GT(s.rowStarting("***Cancelled by Receiver"), 0) << screen;
    EXPECT_GT(s.rowStarting("===RECEIPT OF FILE A: TERMINATED==="), 0) << screen;
    EXPECT_NE(s.line.written().find(std::string(cancelBytes)), std::string::npos);
    EXPECT_FALSE(fs::exists(s.dir / "BIG.BIN"));
    ASSERT_EQ(hiddenFiles(s).size(), 1u);
    const std::string part = s.dir.read(hiddenFiles(s)[0]);
    EXPECT_GT(part.size(), 0u);
    EXPECT_TRUE(part == data.substr(0, part.size()));
    EXPECT_FALSE(s.program.transfer.receiveActive);

    // Room again, in a later run of the program over the same drive: the next ZFILE of the
    // same name and size goes on at the part's end.
    Scenario later;
    fs::copy_file(s.dir / hiddenFiles(s)[0], later.dir / hiddenFiles(s)[0]);
    Sender again{"big.bin", data};
    std::vector<std::int64_t> asked;
    start(later, [&](const ZHeader& h) {
      if (h.type == ZRPOS) asked.push_back(h.position());
      return again.answer(h);
    });
    later.press(5, key::altR);
    later.type(5.1, "a:=z\r");
    later.run();
    EXPECT_GT(later.rowStarting("***Resuming at byte " + std::to_string(part.size())), 0)
        << later.screenText();
    ASSERT_FALSE(asked.empty()) << later.screenText();
    EXPECT_EQ(asked.front(), static_cast<std::int64_t>(part.size()));
    EXPECT_TRUE(later.dir.read("BIG.BIN") == data);
    EXPECT_TRUE(hiddenFiles(later).empty());
  }
}

// The sender's start in pieces, its ZDLE at the end of one: nothing of it shows, and the
// receive starts into the logged drive. Turned off with Alt-U while part of a start is
// held, the held part shows with what follows.
TEST(ZmodemInProgram, TheTerminalsLookForAStart) {
  {
    Scenario s;
    Sender sender{"auto.txt", "automatic"};
    start(s, [&](const ZHeader& h) { return sender.answer(h); });
    s.remote(6, "rz\r**\x18");
    s.remote(6.5, "B00000000000000\r\x8a\x11");
    s.run();
    EXPECT_TRUE(s.dir.read("AUTO.TXT") == "automatic");
    const std::string screen = s.screenText();
    EXPECT_GT(s.rowStarting("===RECEIVE A FILE==="), 0) << screen;
    EXPECT_EQ(screen.find("B0000"), std::string::npos) << screen;
  }
  {
    Scenario s;
    start(s, [](const ZHeader&) { return std::string(); });
    s.remote(6, "text **\x18");
    s.press(7, key::altU);
    s.remote(8, "B7 more");
    s.run();
    EXPECT_GT(s.rowStarting("===ZMODEM AUTO-START OFF==="), 0) << s.screenText();
    EXPECT_NE(s.screenText().find("B7 more"), std::string::npos) << s.screenText();
    EXPECT_FALSE(s.program.options.zmodemAutoStart);
    EXPECT_FALSE(s.program.transfer.receiveActive);
  }
}

}  // namespace
}  // namespace telvaro::test

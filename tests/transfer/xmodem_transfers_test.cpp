// XMODEM in the running program on the virtual clock: Alt-R and Alt-T with "=X" against a
// scripted remote, what the screen, row 25, the line and the files show, and the failures
// in mid-transfer that must end the transfer soundly.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "settings/settings.h"
#include "support/file_size_limit.h"
#include "support/kill_points.h"
#include "support/scenario.h"
#include "support/scripted_peer.h"
#include "transfer/transfer.h"
#include "protocols/xmodem.h"
#include "protocols/xmodem_family.h"

namespace telvaro::test {
namespace {

namespace fs = std::filesystem;

const std::string nak = "\x15", ack = "\x06", eot = "\x04", can = "\x18";
const std::string cancelled(xmodem::cancelBytes);
// The capture's end stops the remote and lets it go on.
const std::string xoffXon = "\x13\x11";
// The command's beep and the prompt are over by then: the sender waits for its start.
constexpr double startSignal = 12;

// Called with the number of each write of the program (from 1) and its bytes.
using AtWrite = std::function<void(int, std::string_view)>;

// The terminal on 8 data bits with messages off (or on), and the command `key` answered
// with `answer` at tick 5. From then on every write of the program is answered by the next
// of `replies` half a tick later ("" leaves one unanswered), and `atWrite` sees it.
void transfer(Scenario& s, int key, const std::string& answer, std::vector<std::string> replies,
              AtWrite atWrite = {}, bool messages = false) {
  s.writeDefaults({{setting::parity, "N"},
                   {setting::dataBits, "8"},
                   {setting::messages, messages ? "Y" : "N"}});
  // The transfer's own waits run out; the scenario ends when the terminal is at rest.
  s.clock.idleEndsScenario = false;
  s.startTerminal();
  s.press(3, key::altC);
  auto script = std::make_shared<std::vector<std::string>>(std::move(replies));
  s.at(4.5, [&s, script, atWrite] {
    s.line.clearWrites();
    s.line.onWrite = [&s, script, atWrite, writes = 0](std::string_view bytes) mutable {
      if (!script->empty()) {
        const std::string reply = script->front();
        script->erase(script->begin());
        if (!reply.empty()) s.remote(s.program.os.clock.ticks() + 0.5, reply);
      }
      if (atWrite) atWrite(++writes, bytes);
    };
  });
  s.press(5, key);
  s.type(5.1, answer + "\r");
}

bool shows(const Scenario& s, std::string_view text) {
  return s.screenText().find(text) != std::string::npos;
}

// The rows from the one starting with `first` on, as many as `expected` holds.
std::vector<std::string> rowsFrom(const Scenario& s, std::string_view first, std::size_t n) {
  std::vector<std::string> rows;
  for (int r = s.rowStarting(first); r > 0 && r <= 24 && rows.size() < n; ++r)
    rows.push_back(s.row(r));
  return rows;
}

// Hidden files left in the working directory (temporaries of a receive).
int hiddenFiles(const Scenario& s) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(s.dir.path()))
    n += entry.path().filename().string().starts_with(".");
  return n;
}

TEST(XmodemInProgram, ReceiveIntoANewFileAndOverAnExistingOne) {
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing);
    Scenario s;
    if (existing) s.dir.write("news.txt", "old contents");
    std::string midway, row25;
    transfer(s, key::altR, "news.txt=x", {numberedBlock(1), numberedBlock(2), eot},
             [&](int write, std::string_view) {
               if (write != 3) return;  // the second block's ACK
               midway = existing ? s.dir.read("news.txt")
                                 : std::to_string(fs::exists(s.dir / "NEWS.TXT"));
               row25 = s.row(25);
             });
    s.run();
    EXPECT_EQ(midway, existing ? "old contents" : "0") << "the file is there only when complete";
    EXPECT_EQ(row25.substr(1), " Receiving A:NEWS.TXT=X  (ALT-R to Terminate)");
    EXPECT_EQ(s.dir.read(existing ? "news.txt" : "NEWS.TXT"), blockData(1) + blockData(2));
    EXPECT_EQ(s.line.written(), nak + ack + ack + ack + xoffXon);
    EXPECT_EQ(rowsFrom(s, "===RECEIVE FILE WITH XMODEM===", 8),
              (std::vector<std::string>{
                  "===RECEIVE FILE WITH XMODEM===", "", "***Holding for Start...",
                  "Received Block # 1 - verified", "Received Block # 2 - verified",
                  "***End of File - verified", "", "===RECEIPT OF FILE A:NEWS.TXT TERMINATED==="}));
    const TransferState& t = s.program.transfer;
    EXPECT_FALSE(t.receiveActive);
    EXPECT_EQ(t.receiveMode, TransferMode::Text);
    EXPECT_EQ(s.row(25), " " + std::string(helpText));
    EXPECT_EQ(hiddenFiles(s), 0);
  }
}

// With messages on, the receive still opens with its NAK: the text receive's
// "===READY TO RECEIVE===" would reach the sender as noise ahead of the start signal. The
// end says "===FILE RECEIVED===" as every receive does.
TEST(XmodemInProgram, WithMessagesOnTheFirstThingSentIsTheNak) {
  Scenario s;
  transfer(s, key::altR, "news.txt=x", {numberedBlock(1), eot}, {}, true);
  s.run();
  EXPECT_EQ(s.line.written(), nak + ack + ack + xoffXon + "\a\r===FILE RECEIVED===\r");
  EXPECT_EQ(s.dir.read("NEWS.TXT"), blockData(1));
}

// A line error in mid-block is reported as an empty marked status; the block is asked for
// again and the file completes.
TEST(XmodemInProgram, ALineErrorInMidBlockIsRecovered) {
  Scenario s;
  transfer(s, key::altR, "f.bin=x", {"", numberedBlock(1), eot}, [&](int write, std::string_view) {
    if (write != 1) return;
    s.remote(s.program.os.clock.ticks() + 0.5, numberedBlock(1).substr(0, 70));
    s.at(s.program.os.clock.ticks() + 0.6, [&] {
      s.line.flagLineError();
      s.line.deliver(numberedBlock(1).substr(70));
    });
  });
  s.run();
  EXPECT_TRUE(shows(s, "<<>>")) << s.screenText();
  EXPECT_EQ(s.dir.read("F.BIN"), blockData(1));
  EXPECT_TRUE(shows(s, "***End of File - verified"));
  EXPECT_FALSE(s.program.transfer.receiveActive);
}

// Each way a receive ends early: the remote hears CAN when the program ends it, an existing
// file stays as it was, and a new name holds the blocks accepted so far.
TEST(XmodemInProgram, AReceiveThatEndsEarly) {
  struct Case {
    const char* what;
    std::vector<std::string> replies;
    std::function<void(Scenario&)> fault;  // at the second block's request
    std::vector<std::string> lines;        // shown in this order
    bool canSent;
  } cases[] = {
      {"Alt-R",
       {numberedBlock(1), ""},
       [](Scenario& s) { s.press(s.program.os.clock.ticks(), key::altR); },
       {"Received Block # 1 - verified", "***Cancelled by Receiver"},
       true},
      {"PgDn",
       {numberedBlock(1), ""},
       [](Scenario& s) { s.press(s.program.os.clock.ticks(), key::pgDn); },
       {"***Cancelled by Receiver"},
       true},
      {"the sender cancels",
       {numberedBlock(1), can + can},
       nullptr,
       {"***Cancelled by Transmitter"},
       false},
      {"a full disk",
       {numberedBlock(1), numberedBlock(2)},
       nullptr,
       {"*** DISK IS FULL", "***Cancelled by Receiver"},
       true},
  };
  for (const Case& c : cases) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (existing ? ", over a file" : ", a new name"));
      Scenario s;
      if (existing) s.dir.write("F.BIN", "old contents");
      std::optional<FileSizeLimit> full;
      transfer(s, key::altR, "f.bin=x", c.replies, [&](int write, std::string_view) {
        if (write == 1 && std::string_view(c.what) == "a full disk") full.emplace(200);
        if (write == 2 && c.fault) c.fault(s);
      });
      s.run();
      full.reset();
      int row = 0;
      for (const std::string& line : c.lines) {
        const int at = s.rowStarting(line);
        EXPECT_GT(at, row) << line << "\n" << s.screenText();
        row = at;
      }
      EXPECT_TRUE(shows(s, "===RECEIPT OF FILE A:F.BIN TERMINATED===")) << s.screenText();
      EXPECT_EQ(s.line.written().find(cancelled) != std::string::npos, c.canSent)
          << s.line.written().size();
      EXPECT_EQ(s.dir.read("F.BIN"), existing ? "old contents" : blockData(1));
      EXPECT_FALSE(s.program.transfer.receiveActive);
      EXPECT_EQ(s.program.transfer.receiveMode, TransferMode::Text);
      EXPECT_EQ(hiddenFiles(s), 0);
    }
  }
}

// A line that takes nothing: the trap's report, then the cancel, whose CAN cannot go out
// either; the receive is over and the terminal takes keys again.
TEST(XmodemInProgram, ALineThatTakesNothingEndsTheReceive) {
  Scenario s;
  transfer(s, key::altR, "f.bin=x", {numberedBlock(1)}, [&](int write, std::string_view) {
    if (write != 2) return;
    s.line.failWritesWith(24);
    const double now = s.program.os.clock.ticks();
    s.at(now + 200, [&] { s.line.failWritesWith(0); });
    s.type(now + 210, "z");
  });
  s.run();
  EXPECT_TRUE(shows(s, "<<TIMEOUT>><<CHECK MODEM>>")) << s.screenText();
  EXPECT_TRUE(shows(s, "***Cancelled by Receiver"));
  EXPECT_TRUE(shows(s, "===RECEIPT OF FILE A:F.BIN TERMINATED==="));
  EXPECT_TRUE(s.line.written().ends_with("z")) << "the terminal sends keys again";
  EXPECT_EQ(s.dir.read("F.BIN"), blockData(1));
}

// A kill at any moment of a receive leaves the file as it was (an earlier file, or none)
// or complete, never a part; the next start takes away what the killed run left.
TEST(XmodemInProgram, AKillInMidReceiveLeavesTheFileAsBeforeOrComplete) {
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing);
    const auto runs = filesAfterEachKill(
        [&](Scenario& s) {
          if (existing) s.dir.write("F.BIN", "old contents");
          transfer(s, key::altR, "f.bin=x", {numberedBlock(1), numberedBlock(2), eot});
          s.at(4.8, KillPoints::startCounting);
        },
        {"F.BIN"});
    expectBeforeOrAfter(runs);
    EXPECT_EQ(runs.back().at("F.BIN"), blockData(1) + blockData(2));
  }
}

std::string fileOf(std::size_t size) {
  std::string f;
  for (std::size_t i = 0; i < size; ++i) f += static_cast<char>((i * 13 + i / 256) & 0xFF);
  return f;
}
std::string blockOf(const std::string& f, int n) {
  return buildBlock(static_cast<std::uint8_t>(n), f.substr((n - 1) * 128, 128));
}

// A key typed during a wait for the line is taken at once, so that the wait blocks: the
// transfer goes on (the key is dropped, never sent) or, for the cancel key, ends cancelled.
TEST(XmodemInProgram, AKeyTypedDuringAWaitDoesNotMakeItSpin) {
  struct Case {
    const char* what;
    int command;
    std::string answer;
    KeyValue key;
    std::vector<std::string> replies;
    std::string shown;
  } cases[] = {
      {"a letter while receiving",
       key::altR,
       "f.bin=x",
       "a",
       {"", numberedBlock(1), eot},
       "***End of File - verified"},
      {"Alt-R while receiving",
       key::altR,
       "f.bin=x",
       extended(key::altR),
       {"", numberedBlock(1)},
       "***Cancelled by Receiver"},
      {"a letter while sending",
       key::altT,
       "f.txt=x",
       "a",
       {"", ack, ack},
       "***Sending End Marker - verified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    s.dir.write("F.TXT", fileOf(100));
    s.clock.wakingKeyboard = &s.keyboard;
    transfer(s, c.command, c.answer, c.replies, [&](int write, std::string_view) {
      if (write == 1) s.key(s.program.os.clock.ticks(), c.key);
    });
    if (c.command == key::altT) s.remote(startSignal, nak);
    s.run();
    EXPECT_LT(s.clock.keyWakes, 10);
    EXPECT_GT(s.rowStarting(c.shown), 0) << s.screenText();
    EXPECT_EQ(s.line.written().find('a'), std::string::npos);
  }
}

// What the remote still sends after the program cancels (the rest of a block, its own
// CANs) is dropped until the line is quiet; what comes after that is the terminal's again.
// A remote that never stops is dropped for ten seconds at most (the end of a receive waits
// for quiet after its XOFF in any case).
TEST(XmodemInProgram, WhatTheRemoteHadUnderWayAtACancelIsNotShown) {
  struct Case {
    bool receiving;
    int lateTicks;
  } cases[] = {{true, 10}, {false, 10}, {false, 400}};
  for (const Case& c : cases) {
    const bool receiving = c.receiving;
    const int lateTicks = c.lateTicks;
    SCOPED_TRACE(std::string(receiving ? "receiving" : "sending") + ", late bytes for " +
                 std::to_string(lateTicks) + " ticks");
    Scenario s;
    s.dir.write("F.TXT", fileOf(300));
    const int key = receiving ? key::altR : key::altT;
    double cancelledAt = -1;
    std::string row25;
    transfer(s, key, receiving ? "f.bin=x" : "f.txt=x", {receiving ? numberedBlock(1) : "", ""},
             [&](int write, std::string_view bytes) {
               const double now = s.program.os.clock.ticks();
               if (write == (receiving ? 2 : 1)) s.press(now, key);
               if (bytes.find(cancelled) == std::string_view::npos || cancelledAt >= 0) return;
               cancelledAt = now;
               for (int i = 1; i <= lateTicks; ++i) s.remote(now + i, "late bytes ");
               s.remote(now + lateTicks + 40, "\r\nhello there");
               s.at(now + 250, [&] { row25 = s.row(25); });
             });
    if (!receiving) s.remote(startSignal, nak);
    s.run();
    ASSERT_GE(cancelledAt, 0);
    EXPECT_TRUE(shows(s, "hello there")) << s.screenText();
    EXPECT_EQ(row25, " " + std::string(helpText)) << "the terminal again, the remote still going";
    EXPECT_EQ(shows(s, "late bytes"), lateTicks > 250) << s.screenText();
  }
}

TEST(XmodemInProgram, TransmitAFile) {
  Scenario s;
  const std::string f = fileOf(200);
  s.dir.write("F.TXT", f);
  std::string row25;
  transfer(s, key::altT, "f.txt=x", {ack, ack, ack}, [&](int write, std::string_view) {
    if (write == 1) row25 = s.row(25);
  });
  s.remote(startSignal, nak);
  s.run();
  EXPECT_EQ(row25.substr(1, 58), " Transmitting A:F.TXT=X (ALT-T to terminate)  # of blocks:");
  EXPECT_EQ(row25.substr(73), " 2");
  EXPECT_EQ(s.line.written(), blockOf(f, 1) + blockOf(f, 2) + eot);
  EXPECT_EQ(rowsFrom(s, "===TRANSMIT FILE WITH XMODEM===", 8),
            (std::vector<std::string>{
                "===TRANSMIT FILE WITH XMODEM===", "", "***Holding for Start...",
                "Sending Block # 1 - verified", "Sending Block # 2 - verified",
                "***Sending End Marker - verified", "", "===END OF FILE  A:F.TXT==="}));
  EXPECT_FALSE(s.program.transfer.transmitActive);
  EXPECT_FALSE(s.program.printChannel.file.isOpen());
  EXPECT_EQ(s.row(25), " " + std::string(helpText));
}

// Each way a transmission ends early, always as terminated: CAN goes out when the program
// ends it, never when the receiver did or the end marker went unanswered.
TEST(XmodemInProgram, ATransmissionThatEndsEarly) {
  struct Case {
    const char* what;
    std::vector<std::string> replies;
    std::function<void(Scenario&)> atFirstBlock;
    std::string line;
    bool canSent;
  } cases[] = {
      {"Alt-T",
       {""},
       [](Scenario& s) { s.press(s.program.os.clock.ticks(), key::altT); },
       "***Cancelled by Transmitter",
       true},
      {"the receiver cancels", {can}, nullptr, "***Cancelled by Receiver", false},
      {"the end marker is never acknowledged",
       {ack, ack, ack},
       nullptr,
       "***End Marker not acknowledged",
       false},
      {"the file is cut short",
       {ack},
       [](Scenario& s) { fs::resize_file(s.dir / "F.TXT", 100); },
       "*** Input past end.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    s.dir.write("F.TXT", fileOf(300));
    // At the first block's write: the next block is prepared after it.
    transfer(s, key::altT, "f.txt=x", c.replies, [&](int write, std::string_view) {
      if (write == 1 && c.atFirstBlock) c.atFirstBlock(s);
    });
    s.remote(startSignal, nak);
    s.run();
    EXPECT_GT(s.rowStarting(c.line), 0) << s.screenText();
    EXPECT_TRUE(shows(s, "===TRANSMISSION OF FILE A:F.TXT TERMINATED===")) << s.screenText();
    EXPECT_FALSE(shows(s, "===END OF FILE"));
    EXPECT_EQ(s.line.written().ends_with(cancelled), c.canSent);
    EXPECT_FALSE(s.program.transfer.transmitActive);
    EXPECT_EQ(s.program.transfer.transmitMode, TransferMode::Text);
  }
}

// A line error while waiting for the answer: the block goes again and the file completes.
TEST(XmodemInProgram, ALineErrorInTheAnswerResendsTheBlock) {
  Scenario s;
  const std::string f = fileOf(100);
  s.dir.write("F.TXT", f);
  transfer(s, key::altT, "f.txt=x", {"", ack, ack}, [&](int write, std::string_view) {
    if (write != 1) return;
    s.at(s.program.os.clock.ticks() + 0.5, [&] {
      s.line.flagLineError();
      s.line.deliver(ack);
    });
  });
  s.remote(startSignal, nak);
  s.run();
  EXPECT_TRUE(shows(s, "<<>>")) << s.screenText();
  EXPECT_EQ(s.line.written(), blockOf(f, 1) + blockOf(f, 1) + eot);
  EXPECT_TRUE(shows(s, "===END OF FILE  A:F.TXT==="));
}

// The number of blocks on row 25 counts files of any size and ends by column 79: one that
// does not fit at column 74 starts further left.
TEST(XmodemInProgram, BlockCountOnRowTwentyFive) {
  struct Case {
    std::uintmax_t size;
    std::string figure;  // from column 69
  } cases[] = {
      {0, "      0    "},
      {12'799'872, "      99999"},
      {12'800'001, "     100001"},
      {std::uintmax_t{1} << 40, " 8589934592"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Scenario s;
    s.dir.write("F.TXT", "");
    fs::resize_file(s.dir / "F.TXT", c.size);
    transfer(s, key::altT, "f.txt=x", {});
    std::string row;
    s.at(startSignal, [&] { row = s.program.screen.rowText(25); });
    s.run();
    EXPECT_EQ(row.substr(68, 11), c.figure);
    EXPECT_EQ(row[79], ' ');
  }
}

}  // namespace
}  // namespace telvaro::test

namespace telvaro::test {
namespace {

// A peer that asks for the CRC form or sends 1K blocks gets what this transfer speaks (the
// checksum form, 128-byte blocks) and no more, but the screen says once what to set it to:
// here the peer gives in, a NAK after its "C"s, a 128-byte block after its 1K one.
TEST(XmodemInProgram, APeerAskingForCrcOrSending1kBlocksIsToldWhatToSetItTo) {
  for (bool sending : {true, false}) {
    SCOPED_TRACE(sending);
    Scenario s;
    const std::string f = fileOf(100);
    s.dir.write("F.TXT", f);
    if (sending) {
      transfer(s, key::altT, "f.txt=x", {ack, ack});
      for (double at : {startSignal, startSignal + 55, startSignal + 110}) s.remote(at, "C");
      s.remote(startSignal + 165, nak);
    } else {
      const std::string large = "\x02\x01\xFE" + std::string(1024, 'x') + "\x00\x00";
      transfer(s, key::altR, "g.bin=x", {large, numberedBlock(1), eot});
    }
    s.run();
    const std::string note =
        sending ? "***Receiver asks for CRC, not spoken here: set it to checksum"
                : "***Sender sends 1K blocks, not spoken here: set it to 128-byte checksum";
    EXPECT_EQ(rowsFrom(s, "***Holding for Start...", 3),
              (std::vector<std::string>{
                  "***Holding for Start...", note,
                  sending ? "Sending Block # 1 - verified" : "Received Block # 1 - verified"}))
        << s.screenText();
    if (sending) {
      EXPECT_EQ(s.line.written().substr(0, xmodem::blockSize), blockOf(f, 1));
    } else {
      EXPECT_EQ(s.dir.read("G.BIN"), blockData(1));
    }
  }
}

// A hang-up in mid-transfer, the line known to be away: one report on a row of its own,
// the transfer over at once (no re-send, no CAN into a line that is gone, no wait for a
// reply that cannot come), and row 25 says the line is away.
TEST(XmodemInProgram, AHangUpEndsTheTransferAtOnceWithOneReport) {
  for (bool sending : {true, false}) {
    SCOPED_TRACE(sending);
    Scenario s;
    const std::string f = fileOf(1000);
    s.dir.write("F.TXT", f);
    std::string writtenBefore;
    bool overWithinASecond = false;
    const auto hangUpSoon = [&] {
      const double at = s.program.os.clock.ticks() + 1;
      s.at(at, [&] {
        writtenBefore = s.line.written();
        s.line.goAway();
      });
      s.at(at + ticksPerSecond, [&] {
        const TransferState& t = s.program.transfer;
        overWithinASecond = !t.transmitActive && !t.receiveActive;
      });
    };
    if (sending) {
      transfer(s, key::altT, "f.txt=x", {ack, ""}, [&](int write, std::string_view) {
        if (write == 2) hangUpSoon();  // block 2 on its way
      });
      s.remote(startSignal, nak);
    } else {
      transfer(s, key::altR, "f.txt=x", {numberedBlock(1), ""}, [&](int write, std::string_view) {
        if (write == 2) hangUpSoon();  // block 1 acknowledged
      });
    }
    s.run();
    EXPECT_TRUE(overWithinASecond) << s.screenText();
    EXPECT_EQ(s.line.written(), writtenBefore) << "nothing goes out after the hang-up";
    const std::string screen = s.screenText();
    EXPECT_EQ(screen.find("<<TIMEOUT>>"), screen.rfind("<<TIMEOUT>>")) << screen;
    EXPECT_EQ(
        rowsFrom(s, sending ? "Sending Block # 2" : "Received Block # 1", 3),
        (std::vector<std::string>{sending ? "Sending Block # 2" : "Received Block # 1 - verified",
                                  "<<TIMEOUT>><<CHECK MODEM>>",
                                  sending ? "===TRANSMISSION OF FILE A:F.TXT TERMINATED==="
                                          : "===RECEIPT OF FILE A:F.TXT TERMINATED==="}))
        << screen;
    EXPECT_NE(s.row(25).find("LINE AWAY since "), std::string::npos) << s.row(25);
    if (!sending) {
      EXPECT_EQ(s.dir.read("F.TXT"), f) << "the file received into is as it was";
    }
  }
}

// --- the rest of the family: "=C", "=K", "=Y" ---

const std::string sub(1, xmodem::SUB);

std::string crcBlock(int n, std::string_view data, std::size_t size = 128) {
  return buildFamilyBlock(static_cast<std::uint8_t>(n), data, size, BlockCheck::Crc);
}
std::string headerBlock(const BatchFile& file) {
  const std::string data = buildBatchHeader(file);
  return crcBlock(0, data, data.size());
}

// "=C" and "=K" receive as "=X" does, asking with "C": 128- and 1024-byte blocks, the
// file under a hidden name until the end marker, the texts naming the variant.
TEST(XmodemFamilyInProgram, ReceiveWithCrcOr1k) {
  for (auto [option, name] : {std::pair{"c", "XMODEM-CRC"}, {"k", "XMODEM-1K"}}) {
    SCOPED_TRACE(name);
    Scenario s;
    s.dir.write("F.BIN", "old contents");
    const std::string large = fileOf(1024);
    std::string midway, row25;
    transfer(s, key::altR, std::string("f.bin=") + option,
             {crcBlock(1, blockData(1)), crcBlock(2, large, 1024), eot},
             [&](int write, std::string_view) {
               if (write != 3) return;
               midway = s.dir.read("F.BIN");
               row25 = s.row(25);
             });
    s.run();
    EXPECT_EQ(midway, "old contents") << "replaced only when complete";
    EXPECT_EQ(row25.substr(1), " Receiving A:F.BIN=" + upperCased(option) + "  (ALT-R to Terminate)");
    EXPECT_EQ(s.line.written(), "C" + ack + ack + ack + xoffXon);
    EXPECT_EQ(rowsFrom(s, "===RECEIVE FILE WITH", 8),
              (std::vector<std::string>{
                  "===RECEIVE FILE WITH " + std::string(name) + "===", "",
                  "***Holding for Start...", "Received Block # 1 - verified",
                  "Received Block # 2 - verified", "***End of File - verified", "",
                  "===RECEIPT OF FILE A:F.BIN TERMINATED==="}))
        << s.screenText();
    EXPECT_TRUE(s.dir.read("F.BIN") == blockData(1) + large);
    EXPECT_EQ(s.program.transfer.receiveMode, TransferMode::Text);
    EXPECT_EQ(hiddenFiles(s), 0);
  }
}

// Alt-R in mid-receive: CAN to the sender, the earlier file as it was.
TEST(XmodemFamilyInProgram, ACancelledReceiveLeavesTheEarlierFile) {
  Scenario s;
  s.dir.write("F.BIN", "old contents");
  transfer(s, key::altR, "f.bin=k", {crcBlock(1, blockData(1)), ""},
           [&](int write, std::string_view) {
             if (write == 2) s.press(s.program.os.clock.ticks(), key::altR);
           });
  s.run();
  EXPECT_TRUE(shows(s, "***Cancelled by Receiver")) << s.screenText();
  EXPECT_NE(s.line.written().find(cancelled), std::string::npos);
  EXPECT_EQ(s.dir.read("F.BIN"), "old contents");
  EXPECT_EQ(hiddenFiles(s), 0);
}

// "=C" sends 128-byte blocks with CRC once asked with "C"; "=K" 1K blocks while a full one
// remains, then 128-byte ones; the tail filled with SUB. Row 25 counts the blocks sent.
TEST(XmodemFamilyInProgram, TransmitWithCrcOr1k) {
  const std::string f = fileOf(1100);
  struct Case {
    const char* option;
    const char* name;
    std::string sent;
    const char* blocks;
  } cases[] = {
      {"c", "XMODEM-CRC", [&] {
         std::string out;
         for (int n = 1; n <= 9; ++n) out += crcBlock(n, f.substr((n - 1) * 128, 128));
         return out;
       }(), " 9"},
      {"k", "XMODEM-1K", crcBlock(1, f.substr(0, 1024), 1024) + crcBlock(2, f.substr(1024)), " 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    s.dir.write("F.BIN", f);
    std::string row25;
    transfer(s, key::altT, std::string("f.bin=") + c.option,
             std::vector<std::string>(12, ack));
    s.remote(startSignal, "C");
    s.at(startSignal - 1, [&] { row25 = s.row(25); });
    s.run();
    EXPECT_TRUE(s.line.written() == c.sent + eot) << s.line.written().size();
    EXPECT_TRUE(row25.substr(1).starts_with(" Transmitting A:F.BIN=" + upperCased(c.option) +
                                  " (ALT-T to terminate)  # of blocks:"))
        << row25;
    EXPECT_TRUE(row25.ends_with(c.blocks)) << row25;
    EXPECT_GT(s.rowStarting("===TRANSMIT FILE WITH " + std::string(c.name) + "==="), 0)
        << s.screenText();
    EXPECT_GT(s.rowStarting("===END OF FILE  A:F.BIN==="), 0) << s.screenText();
    EXPECT_TRUE(sub == s.line.written().substr(c.sent.size() - 3, 1)) << "filled with SUB";
  }
}

std::int64_t modifiedOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtim.tv_sec) : -1;
}

// A YMODEM batch into the drive: each file under its own name as a typed name is taken,
// cut to its size with its time; a name already there kept and the new file under a
// digit in the name's last place; a name that is no DOS name, or a path, skipped.
TEST(XmodemFamilyInProgram, ReceiveAYmodemBatch) {
  Scenario s;
  s.dir.write("NEWS.TXT", "old news");
  const std::string news = fileOf(200), readme = fileOf(1030);
  const BatchFile first{"news.txt", 200, 1000000000}, bad{"../up.txt", 5, -1},
      second{"Read.Me", 1030, 1200000000};
  // The sender's answers to each write of the program: block 0 on "C", nothing on its ACK
  // (the program asks with "C" for the data), the blocks, the end marker twice (the first
  // is refused), then the next file's block 0 on "C".
  std::vector<std::string> replies;
  const auto file = [&](const BatchFile& header, const std::vector<std::string>& blocks) {
    replies.push_back(headerBlock(header));
    replies.push_back("");
    for (const std::string& block : blocks) replies.push_back(block);
    replies.push_back(eot);
    replies.push_back(eot);
    replies.push_back("");
  };
  file(first, {crcBlock(1, news.substr(0, 128)), crcBlock(2, news.substr(128))});
  file(bad, {crcBlock(1, "12345")});
  file(second, {crcBlock(1, readme.substr(0, 1024), 1024), crcBlock(2, readme.substr(1024))});
  replies.push_back(headerBlock(BatchFile{}));
  std::string row25;
  transfer(s, key::altR, "=y", replies, [&](int write, std::string_view) {
    if (write == 2) row25 = s.row(25);
  });
  s.run();
  EXPECT_EQ(row25.substr(1), " Receiving A:=Y  (ALT-R to Terminate)");
  EXPECT_EQ(s.dir.read("NEWS.TXT"), "old news");
  EXPECT_TRUE(s.dir.read("NEWS1.TXT") == news);
  EXPECT_TRUE(s.dir.read("READ.ME") == readme) << "cut to its size";
  EXPECT_EQ(modifiedOf(s.dir / "NEWS1.TXT"), 1000000000);
  EXPECT_EQ(modifiedOf(s.dir / "READ.ME"), 1200000000);
  EXPECT_FALSE(fs::exists(s.dir.path().parent_path() / "UP.TXT"));
  const std::string screen = s.screenText();
  for (const char* line :
       {"===RECEIVE FILE WITH YMODEM===", "***A:NEWS.TXT exists: receiving as A:NEWS1.TXT",
        "***Receiving A:NEWS1.TXT, 200 bytes", "***Not a valid file name, skipped: ../up.txt",
        "***Receiving A:READ.ME, 1030 bytes", "***End of Batch - verified",
        "===RECEIPT OF FILE A: TERMINATED==="})
    EXPECT_GT(s.rowStarting(line), 0) << line << "\n" << screen;
  EXPECT_EQ(hiddenFiles(s), 0);
}

// A YMODEM receive names a drive, nothing more: a file name is refused at the prompt.
TEST(XmodemFamilyInProgram, AYmodemReceiveTakesADriveOnly) {
  Scenario s;
  transfer(s, key::altR, "news.txt=y", {});
  s.type(7, "\r");
  s.run();
  EXPECT_GT(s.rowStarting("*** Not a valid file name. Try again."), 0) << s.screenText();
  EXPECT_FALSE(s.program.transfer.receiveActive);
}

// A YMODEM send of every file a wild card matches: block 0 with the lower-case name, the
// size and the time, the file's blocks, and the empty block 0 at the end.
TEST(XmodemFamilyInProgram, SendAYmodemBatch) {
  Scenario s;
  const std::string a = fileOf(130);
  s.dir.write("A.TXT", a);
  s.dir.write("B.TXT", "");
  s.dir.write("C.BIN", "not sent");
  const std::int64_t aTime = modifiedOf(s.dir / "A.TXT"), bTime = modifiedOf(s.dir / "B.TXT");
  const std::string ackC = ack + "C";
  transfer(s, key::altT, "*.txt=y",
           {ackC, ack, ack, nak, ackC,  // A.TXT: block 0, two blocks, EOT twice
            ackC, nak, ackC,            // B.TXT: block 0, EOT twice
            ack});                      // the end of the batch
  s.remote(startSignal, "C");
  s.run();
  const std::string expected = headerBlock({"a.txt", 130, aTime}) + crcBlock(1, a.substr(0, 128)) +
                               crcBlock(2, a.substr(128)) + eot + eot +
                               headerBlock({"b.txt", 0, bTime}) + eot + eot +
                               headerBlock(BatchFile{});
  EXPECT_TRUE(s.line.written() == expected) << s.line.written().size() << " " << expected.size();
  const std::string screen = s.screenText();
  for (const char* line : {"===TRANSMIT FILE WITH YMODEM===", "***Sending A:A.TXT, 130 bytes",
                           "***Sending A:B.TXT, 0 bytes", "===END OF FILE  A:*.TXT==="})
    EXPECT_GT(s.rowStarting(line), 0) << line << "\n" << screen;
}

}  // namespace
}  // namespace telvaro::test

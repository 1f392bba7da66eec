// ZMODEM's codec, and the engines on the virtual clock against a scripted far end that
// answers each header they send: errors, repositioning, windows, hostile senders.
#include "protocols/zmodem.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/scripted_peer.h"
#include "support/zmodem_driver.h"

namespace telvaro::test {
namespace {

using namespace zmodem;
using Result = FrameReader::Result;

// A reader over a fixed buffer, then silence.
struct Over {
  explicit Over(std::string bytes)
      : reader([this, b = std::move(bytes)]() mutable { return std::exchange(b, std::string()); }) {
  }
  FrameReader reader;
};

std::string subpacket(std::string_view data, char end, bool wide = true, bool all = false) {
  Escaper e;
  e.escapeAll = all;
  return encodeSubpacket(data, end, wide, e);
}
std::string header(const ZHeader& h, HeaderForm form, bool all = false) {
  Escaper e;
  e.escapeAll = all;
  return encodeHeader(h, form, e);
}

TEST(ZmodemCodec, Crc32IsTheStandardOne) {
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32("6789", crc32("12345")), 0xCBF43926u);
  // Eight bytes at a time: every length and split against one bit at a time.
  const auto bitwise = [](std::string_view data) {
    std::uint32_t crc = ~0u;
    for (char c : data) {
      crc ^= static_cast<std::uint8_t>(c);
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
  };
  const std::string data = randomBytes(100, 3);
  for (std::size_t n = 0; n <= data.size(); ++n) {
    const std::string_view part = std::string_view(data).substr(0, n);
    ASSERT_EQ(crc32(part), bitwise(part)) << n;
    ASSERT_EQ(crc32(part.substr(n / 3), crc32(part.substr(0, n / 3))), bitwise(part)) << n;
  }
}

// Runs go across whole: the same bytes as escaping one at a time, whatever came before.
TEST(ZmodemCodec, EscapingARunIsEscapingEachByte) {
  std::string data = randomBytes(4096, 5);
  for (int b = 0; b < 256; ++b) data += {'@', static_cast<char>(b), static_cast<char>(b)};
  for (bool all : {false, true})
    for (char before : {'\0', '@', '\xc0'}) {
      Escaper run{all, before}, each{all, before};
      std::string a, b;
      run.put(a, data);
      for (char c : data) each.put(b, c);
      ASSERT_TRUE(a == b) << all << int(before);
      EXPECT_EQ(run.last, each.last);
    }
}

TEST(ZmodemCodec, HexHeaderIsTheOneEveryReceiverSends) {
  // rz's own ZRINIT with CANFDX|CANOVIO|CANFC32, as lrzsz writes it.
  EXPECT_EQ(header(flagsHeader(ZRINIT, CANFDX | CANOVIO | CANFC32), HeaderForm::Hex),
            "**\x18"
            "B0100000023be50\r\x8a\x11");
  EXPECT_EQ(header(positionHeader(ZRQINIT, 0), HeaderForm::Hex).substr(0, 6), requestStart);
  // ZFIN and ZACK have no XON after them.
  EXPECT_EQ(header(positionHeader(ZFIN, 0), HeaderForm::Hex).back(), '\x8a');
}

TEST(ZmodemCodec, HeadersOfEveryFormReadBack) {
  for (HeaderForm form : {HeaderForm::Hex, HeaderForm::Bin16, HeaderForm::Bin32}) {
    // A position whose bytes need escaping: ZDLE, XON, 0x93.
    const ZHeader h = positionHeader(ZDATA, 0x93111810);
    Over o("\x11noise*" + header(h, form) + header(positionHeader(ZEOF, 5), form));
    const auto got = o.reader.readHeader();
    ASSERT_EQ(got.result, Result::Ok);
    EXPECT_EQ(got.header.type, ZDATA);
    EXPECT_EQ(got.header.position(), 0x93111810);
    EXPECT_EQ(got.header.form, form);
    EXPECT_EQ(o.reader.readHeader().header.position(), 5);
    EXPECT_EQ(o.reader.readHeader().result, Result::Timeout);
  }
}

TEST(ZmodemCodec, EscapingCoversTheControlsAndCrAfterAt) {
  const std::string special = "\x18\x10\x11\x13\x90\x91\x93\x98";
  std::string escaped;
  Escaper e;
  e.put(escaped, special);
  for (char c : escaped) EXPECT_TRUE(special.find(c) == std::string::npos || c == ZDLE);
  EXPECT_EQ(escaped.size(), 16u);
  // CR after '@' (either with its 8th bit) goes escaped; CR elsewhere bare.
  std::string telnet;
  Escaper t;
  t.put(telnet, "@\r\xc0\x8d\r");
  EXPECT_EQ(telnet, "@\x18M\xc0\x18\xcd\r");
  // escapeAll: no control byte at all on the line but ZDLE.
  std::string all;
  Escaper a;
  a.escapeAll = true;
  for (int b = 0; b < 256; ++b) a.put(all, static_cast<char>(b));
  for (char c : all) EXPECT_FALSE((static_cast<std::uint8_t>(c) & 0x60) == 0 && c != ZDLE);
}

TEST(ZmodemCodec, SubpacketsOfEveryByteValueReadBack) {
  std::string data;
  for (int b = 0; b < 256; ++b) data.push_back(static_cast<char>(b));
  for (bool wide : {false, true})
    for (bool all : {false, true})
      for (char end : {ZCRCE, ZCRCG, ZCRCQ, ZCRCW}) {
        Over o(subpacket(data, end, wide, all));
        const auto got = o.reader.readData(wide ? HeaderForm::Bin32 : HeaderForm::Bin16);
        ASSERT_EQ(got.result, Result::Ok);
        EXPECT_EQ(got.end, end);
        EXPECT_TRUE(got.bytes == data);
      }
}

TEST(ZmodemCodec, DamageIsSeenAndCancelIsFiveCans) {
  std::string packet = subpacket("some data here", ZCRCW);
  packet[3] ^= 0x01;
  EXPECT_EQ(Over(packet).reader.readData(HeaderForm::Bin32).result, Result::CrcError);
  std::string hdr = header(positionHeader(ZRPOS, 1000), HeaderForm::Hex);
  hdr[6] = hdr[6] == '0' ? '1' : '0';
  EXPECT_EQ(Over(hdr).reader.readHeader().result, Result::CrcError);
  EXPECT_EQ(Over("abc\x18\x18\x18\x18\x18").reader.readHeader().result, Result::Cancelled);
  EXPECT_EQ(Over("abc\x18\x18\x18\x18\x18").reader.readData(HeaderForm::Bin32).result,
            Result::Cancelled);
  EXPECT_EQ(Over(std::string(5000, 'x')).reader.readHeader().result, Result::Garbage);
  const auto endless = Over(std::string(20000, 'x')).reader.readData(HeaderForm::Bin32);
  EXPECT_EQ(endless.result, Result::TooLong);
  EXPECT_LE(endless.bytes.size(), longestSubpacket + 1);  // never held beyond that
  EXPECT_EQ(Over("ab\x18\x01").reader.readData(HeaderForm::Bin32).result, Result::BadEscape);
}

TEST(ZmodemCodec, FileInfoReadsBackAndToleratesWhatSendersPut) {
  const auto back = parseFileInfo(fileInfo({"My File.TXT", 1234, 01234567}, 3, 99));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "My File.TXT");
  EXPECT_EQ(back->size, 1234);
  EXPECT_EQ(back->mtime, 01234567);
  const std::string nameOnly("a.b\0", 4);
  EXPECT_EQ(parseFileInfo(nameOnly)->size, -1);
  EXPECT_EQ(parseFileInfo(std::string("x\0"
                                      "99999999999999999999999 12",
                                      26))
                ->size,
            -1);
  EXPECT_FALSE(
      parseFileInfo(std::string("\0"
                                "12 0",
                                5)));
}

TEST(ZmodemWatch, FindsTheStartsInAnyCutAndHidesOnlyTheHeader) {
  const std::string request =
      "rz\r**\x18"
      "B00000000000000\r\x8a\x11";
  // Cut at every place: what shows is "rz\r" (and stars already shown), the type is seen.
  for (std::size_t cut = 0; cut <= request.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::string held, stars, shown;
    ZmodemSighting first = watchForZmodem(request.substr(0, cut), held, stars);
    shown += first.shown;
    char type = first.type;
    if (!type) {
      ZmodemSighting second = watchForZmodem(request.substr(cut), held, stars);
      shown += second.shown;
      type = second.type;
    }
    EXPECT_EQ(type, '0');
    EXPECT_TRUE(shown == "rz\r" || shown == "rz\r*" || shown == "rz\r**") << shown;
  }
  std::string held, stars;
  EXPECT_EQ(watchForZmodem("**\x18"
                           "B0100000023be50",
                           held, stars)
                .type,
            '1');
  // Text that only looks like a start at first shows whole, the held part with it.
  std::string shown;
  for (std::string_view part : {"a**\x18", "B", "7 and more"}) {
    const ZmodemSighting s = watchForZmodem(part, held, stars);
    EXPECT_EQ(s.type, 0);
    shown += s.shown;
  }
  EXPECT_EQ(shown,
            "a**\x18"
            "B7 and more");
  EXPECT_TRUE(held.empty());
}

// --- the engines on the virtual clock ---

// A far end that answers each header the engine sends through `answer` (what it returns
// goes on the line after a short latency).
struct Scripted {
  Scripted() {
    peer.line.onWrite = [this](std::string_view bytes) {
      heard += bytes;
      FrameReader reader([b = std::string(bytes)]() mutable { return std::exchange(b, {}); });
      for (auto got = reader.readHeader(); got.result == Result::Ok; got = reader.readHeader()) {
        headers.push_back(got.header);
        std::string reply = answer ? answer(got.header) : std::string();
        if (!reply.empty()) peer.at(peer.clock.ticks() + peer.latency, reply);
      }
    };
  }
  ScriptedPeer peer;
  ZmodemDriver driver{peer.clock, peer.line, peer.queue};
  std::function<std::string(const ZHeader&)> answer;
  std::vector<ZHeader> headers;  // every header the engine sent
  std::string heard;
  std::vector<std::uint8_t> types() const {
    std::vector<std::uint8_t> out;
    for (const auto& h : headers) out.push_back(h.type);
    return out;
  }
};

std::string bin(const ZHeader& h) {
  return header(h, HeaderForm::Bin32);
}
std::string zfile(const BatchFile& f) {
  return bin(flagsHeader(ZFILE, ZCBIN)) + subpacket(fileInfo(f), ZCRCW);
}

TEST(ZmodemReceive, AsksAgainAtItsPositionAfterDamageAndWritesNothingOutOfPlace) {
  const std::string data = randomBytes(5000, 1);
  Scripted s;
  int rpos = 0;
  s.answer = [&](const ZHeader& h) -> std::string {
    if (h.type == ZRINIT && s.driver.received.empty()) return zfile({"a.bin", 5000, 0});
    if (h.type == ZRINIT) return header(positionHeader(ZFIN, 0), HeaderForm::Hex);
    if (h.type != ZRPOS) return {};
    const std::int64_t at = h.position();
    std::string out = bin(positionHeader(ZDATA, at));
    for (std::int64_t p = at; p < 5000; p += 1000) {
      std::string packet = subpacket(data.substr(p, 1000), p + 1000 >= 5000 ? ZCRCE : ZCRCG);
      // The first time, the third subpacket comes damaged, and the rest after it.
      if (rpos == 1 && p == 2000) packet[100] ^= 0x04;
      out += packet;
    }
    return out + bin(positionHeader(ZEOF, 5000));
  };
  // Counting the ZRPOS answered (the first is the file's acceptance).
  auto inner = s.answer;
  s.answer = [&](const ZHeader& h) {
    if (h.type == ZRPOS) ++rpos;
    return inner(h);
  };
  ZmodemReceiver receiver(s.driver);
  EXPECT_EQ(receiver.run(), ReceiveEnd::Complete) << s.driver.x.screen();
  ASSERT_EQ(s.driver.received.size(), 1u);
  EXPECT_TRUE(s.driver.received[0].data == data);
  EXPECT_TRUE(s.driver.received[0].complete);
  std::vector<std::int64_t> asked;
  for (const auto& h : s.headers)
    if (h.type == ZRPOS) asked.push_back(h.position());
  EXPECT_EQ(asked, (std::vector<std::int64_t>{0, 2000}));
  EXPECT_EQ(s.types().front(), ZRINIT);
  EXPECT_EQ(s.types().back(), ZFIN);
  EXPECT_EQ(s.headers.front().zf0(), CANFDX | CANOVIO | CANFC32);
}

// After a ZRPOS the sender's data from before it still comes (a line's buffers of it
// after a stall): bytes that start no header, passed over as silence, not counted as
// errors, however many; the data at the position asked for is then taken.
TEST(ZmodemReceive, DataStillUnderWayBeforeTheZrposIsPassedOver) {
  const std::string data = randomBytes(5000, 2);
  std::string underWay;
  for (int i = 0; i < 100; ++i) underWay += subpacket(randomBytes(1024, 100 + i), ZCRCG);
  Scripted s;
  s.answer = [&](const ZHeader& h) -> std::string {
    if (h.type == ZRINIT && s.driver.received.empty()) return zfile({"a.bin", 5000, 0});
    if (h.type == ZRINIT) return header(positionHeader(ZFIN, 0), HeaderForm::Hex);
    if (h.type != ZRPOS) return {};
    // In pieces the receive queue takes, as a line brings them, over about four seconds.
    const std::string all = underWay + bin(positionHeader(ZDATA, 0)) + subpacket(data, ZCRCE) +
                            bin(positionHeader(ZEOF, 5000));
    for (std::size_t at = 0, n = 0; at < all.size(); at += 2048, ++n)
      s.peer.at(s.peer.clock.ticks() + 1 + 0.7 * static_cast<double>(n), all.substr(at, 2048));
    return {};
  };
  ZmodemReceiver receiver(s.driver);
  EXPECT_EQ(receiver.run(), ReceiveEnd::Complete) << s.driver.x.screen();
  ASSERT_EQ(s.driver.received.size(), 1u);
  EXPECT_TRUE(s.driver.received[0].data == data);
}

TEST(ZmodemReceive, RefusedNameIsSkippedAndTheBatchGoesOn) {
  Scripted s;
  s.driver.skip = [](const BatchFile& f) { return f.name == "../evil"; };
  int files = 0;
  s.answer = [&](const ZHeader& h) -> std::string {
    if (h.type == ZRINIT && files == 0) return ++files, zfile({"../evil", 3, 0});
    if (h.type == ZSKIP) return ++files, zfile({"good", 3, 0});
    if (h.type == ZRPOS)
      return bin(positionHeader(ZDATA, 0)) + subpacket("abc", ZCRCE) + bin(positionHeader(ZEOF, 3));
    if (h.type == ZRINIT) return header(positionHeader(ZFIN, 0), HeaderForm::Hex) + "OO";
    return {};
  };
  ZmodemReceiver receiver(s.driver);
  EXPECT_EQ(receiver.run(), ReceiveEnd::Complete);
  ASSERT_EQ(s.driver.received.size(), 1u);
  EXPECT_EQ(s.driver.received[0].header.name, "good");
  EXPECT_EQ(s.driver.received[0].data, "abc");
  EXPECT_EQ(receiver.filesReceived(), 1);
}

TEST(ZmodemReceive, HostileSendersEndInBoundedTimeWithNothingPassedOff) {
  struct Case {
    const char* what;
    std::function<std::string(const ZHeader&)> answer;
    ReceiveEnd end;
  };
  const std::string endless = [] {
    std::string s = bin(positionHeader(ZDATA, 0));
    for (int i = 0; i < 20; ++i) s += std::string(4096, 'z');
    return s;
  }();
  const Case cases[] = {
      {"data without an end, again and again",
       [&](const ZHeader& h) -> std::string {
         if (h.type == ZRINIT) return zfile({"x", 100, 0});
         return h.type == ZRPOS ? endless : std::string();
       },
       ReceiveEnd::CancelledByReceiver},
      {"garbage only", [](const ZHeader&) { return std::string(3000, '*'); },
       ReceiveEnd::CancelledByReceiver},
      {"a ZFIN in mid-file",
       [](const ZHeader& h) -> std::string {
         if (h.type == ZRINIT) return zfile({"x", 100, 0});
         return h.type == ZRPOS ? bin(positionHeader(ZFIN, 0)) : std::string();
       },
       ReceiveEnd::CancelledByTransmitter},
      {"a cancel", [](const ZHeader&) { return std::string(cancelBytes); },
       ReceiveEnd::CancelledByTransmitter},
      {"silence", [](const ZHeader&) { return std::string(); }, ReceiveEnd::CancelledByReceiver},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scripted s;
    s.answer = c.answer;
    ZmodemReceiver receiver(s.driver);
    EXPECT_EQ(receiver.run(), c.end);
    for (const auto& f : s.driver.received) EXPECT_FALSE(f.complete);
    EXPECT_LT(s.peer.clock.ticks(), 200 * secondTicks);
  }
}

TEST(ZmodemReceive, CommandsFromTheRemoteAreNeverRun) {
  Scripted s;
  bool sent = false;
  s.answer = [&](const ZHeader& h) -> std::string {
    if (h.type == ZRINIT && !sent)
      return sent = true,
             bin(positionHeader(ZCOMMAND, 0)) + subpacket(std::string("rm -rf /\0", 9), ZCRCW);
    if (h.type == ZCOMPL) return header(positionHeader(ZFIN, 0), HeaderForm::Hex);
    return {};
  };
  ZmodemReceiver receiver(s.driver);
  EXPECT_EQ(receiver.run(), ReceiveEnd::Complete);
  ASSERT_GE(s.headers.size(), 2u);
  EXPECT_EQ(s.headers[1].type, ZCOMPL);
  EXPECT_NE(s.headers[1].position(), 0);
}

// A receiver that reads the stream as the real one does, answering ZCRCQ/ZCRCW with ZACK
// and, once, asking for a position back.
struct ReceivingEnd {
  std::string file;
  std::vector<char> ends;
  bool askedBack = false;
  std::size_t buffer = 0;  // announced in ZRINIT
  // From `quietFrom` bytes no ZACK, as if they were lost, until `quietTo`, where it asks
  // for its own position (as a receiver does once its wait for data has run out).
  std::int64_t quietFrom = -1, quietTo = -1;
  // Its answer to a ZEOF held up on the line: a ZRINIT for each of the ZEOFs that a
  // sender repeats meanwhile, after the ZRPOS it sent while it waited when `staleZrpos`.
  bool staleAtEnd = false, staleZrpos = false;
  // Takes in what came; answers what the frames complete so far ask for.
  std::string hear(std::string_view bytes) {
    stream += bytes;
    std::string out;
    const auto hex = [&](const ZHeader& h) { out += header(h, HeaderForm::Hex); };
    for (;;) {
      FrameReader reader([b = stream.substr(done)]() mutable { return std::exchange(b, {}); });
      if (inData) {
        const auto d = reader.readData(form);
        if (d.result == Result::Timeout) break;
        done += reader.consumed();
        if (d.result != Result::Ok) {
          inData = false;
          continue;
        }
        file += d.bytes;
        ends.push_back(d.end);
        if (!askedBack && file.size() >= 6000) {
          askedBack = true;
          inData = false;
          file.resize(3000);
          hex(positionHeader(ZRPOS, 3000));
          continue;
        }
        const auto size = static_cast<std::int64_t>(file.size());
        if (quietTo >= 0 && size >= quietTo) {
          quietTo = -1;
          hex(positionHeader(ZRPOS, size));
          inData = false;
          continue;
        }
        const bool quiet = quietTo >= 0 && quietFrom >= 0 && size > quietFrom;
        if ((d.end == ZCRCQ || d.end == ZCRCW) && !quiet) hex(positionHeader(ZACK, size));
        if (d.end == ZCRCW || d.end == ZCRCE) inData = false;
        continue;
      }
      const auto got = reader.readHeader(std::size_t(1) << 30);
      if (got.result == Result::Timeout) break;
      const ZHeader& h = got.header;
      if (got.result == Result::Ok && h.type == ZFILE &&
          reader.readData(h.form).result == Result::Timeout)
        break;
      done += reader.consumed();
      if (got.result != Result::Ok) continue;
      if (h.type == ZRQINIT) {
        ZHeader init = flagsHeader(ZRINIT, CANFDX | CANOVIO | CANFC32);
        init.p[0] = buffer & 0xFF;
        init.p[1] = (buffer >> 8) & 0xFF;
        hex(init);
      } else if (h.type == ZFILE) {
        hex(positionHeader(ZRPOS, 0));
      } else if (h.type == ZDATA) {
        inData = h.position() == static_cast<std::int64_t>(file.size());
        form = h.form;
      } else if (h.type == ZEOF && std::exchange(staleAtEnd, false)) {
        if (staleZrpos) hex(positionHeader(ZRPOS, static_cast<std::int64_t>(file.size() / 2)));
        for (int i = 0; i < 4; ++i) hex(flagsHeader(ZRINIT, CANFDX | CANOVIO | CANFC32));
      } else if (h.type == ZEOF) {
        hex(flagsHeader(ZRINIT, CANFDX | CANOVIO | CANFC32));
      } else if (h.type == ZFIN) {
        hex(positionHeader(ZFIN, 0));
      }
    }
    return out;
  }
  std::string stream;
  std::size_t done = 0;
  bool inData = false;
  HeaderForm form = HeaderForm::Bin32;
};

TEST(ZmodemTransmit, GoesBackToZrposAndKeepsToTheReceiversBuffer) {
  for (std::size_t buffer : {std::size_t{0}, std::size_t{2048}}) {
    SCOPED_TRACE(buffer);
    const std::string data = randomBytes(20000, 5);
    ScriptedPeer peer;
    ZmodemDriver driver{peer.clock, peer.line, peer.queue};
    ReceivingEnd far;
    far.buffer = buffer;
    peer.line.onWrite = [&](std::string_view bytes) {
      const std::string reply = far.hear(bytes);
      if (!reply.empty()) peer.at(peer.clock.ticks() + peer.latency, reply);
    };
    driver.outgoing.push_back({{"f.bin", -1, 0}, data});
    ZmodemSender sender(driver);
    sender.ackEvery = 4096;
    EXPECT_EQ(sender.run(), TransmitEnd::Complete) << driver.x.screen();
    EXPECT_TRUE(far.file == data);
    EXPECT_TRUE(far.askedBack);
    const auto waits = std::count(far.ends.begin(), far.ends.end(), ZCRCW);
    const auto queries = std::count(far.ends.begin(), far.ends.end(), ZCRCQ);
    if (buffer) {
      EXPECT_GE(waits, 20000 / 2048 - 2);
    } else {
      EXPECT_EQ(waits, 0);
      EXPECT_GT(queries, 2);
    }
  }
}

// Every ZACK lost until the window is full, then the receiver's ZRPOS at all it holds (as rz
// sends when its wait for data runs out): the window counts from that ZRPOS, so the rest
// streams at once rather than one subpacket to each wait for a ZACK nothing asked for.
TEST(ZmodemTransmit, AfterAZrposTheWindowCountsFromIt) {
  const std::string data = randomBytes(300000, 6);
  ScriptedPeer peer;
  ZmodemDriver driver{peer.clock, peer.line, peer.queue};
  ReceivingEnd far;
  far.askedBack = true;
  far.quietFrom = 0;
  far.quietTo = 65536;  // the sender's window
  peer.line.onWrite = [&](std::string_view bytes) {
    const std::string reply = far.hear(bytes);
    if (!reply.empty()) peer.at(peer.clock.ticks() + peer.latency, reply);
  };
  driver.outgoing.push_back({{"f.bin", -1, 0}, data});
  ZmodemSender sender(driver);
  EXPECT_EQ(sender.run(), TransmitEnd::Complete) << driver.x.screen();
  EXPECT_EQ(far.quietTo, -1) << "the receiver never asked";
  EXPECT_TRUE(far.file == data);
  EXPECT_LT(peer.clock.ticks(), 5 * secondTicks) << "waits for a ZACK";
}

// After a stall the receiver's answers come late and many: the ZRPOS it sent while it
// waited, and a ZRINIT for each ZEOF. The ZRINIT ends the file all the same, and the
// ZFIN is answered by "OO" however many stale headers come before the receiver's ZFIN.
TEST(ZmodemTransmit, LateAnswersToTheEndOfFileStillEndTheBatch) {
  for (const bool zrpos : {false, true}) {
    SCOPED_TRACE(zrpos ? "a ZRPOS first" : "ZRINITs");
    const std::string data = randomBytes(20000, 9);
    ScriptedPeer peer;
    ZmodemDriver driver{peer.clock, peer.line, peer.queue};
    ReceivingEnd far;
    far.askedBack = true;
    far.staleAtEnd = true;
    far.staleZrpos = zrpos;
    peer.line.onWrite = [&](std::string_view bytes) {
      const std::string reply = far.hear(bytes);
      if (!reply.empty()) peer.at(peer.clock.ticks() + peer.latency, reply);
    };
    driver.outgoing.push_back({{"f.bin", -1, 0}, data});
    ZmodemSender sender(driver);
    EXPECT_EQ(sender.run(), TransmitEnd::Complete) << driver.x.screen();
    EXPECT_TRUE(far.file == data);
    ASSERT_FALSE(peer.writes().empty());
    EXPECT_EQ(peer.writes().back(), "OO") << driver.x.screen();
    EXPECT_LT(peer.clock.ticks(), 5 * secondTicks);
  }
}

TEST(ZmodemTransmit, CancelKeySendsEightCansAndBackspaces) {
  Scripted s;
  s.driver.outgoing.push_back({{"f", -1, 0}, "data"});
  s.driver.x.cancelKey = [] { return true; };
  ZmodemSender sender(s.driver);
  EXPECT_EQ(sender.run(), TransmitEnd::CancelledByTransmitter);
  EXPECT_EQ(s.peer.line.written().substr(s.peer.line.written().size() - 16), cancelBytes);
}

}  // namespace
}  // namespace telvaro::test

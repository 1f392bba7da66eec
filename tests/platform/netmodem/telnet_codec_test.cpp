#include "platform/netmodem/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace telvaro {
namespace {

using namespace telnet;

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// The modem's own stance: BINARY and SUPPRESS-GO-AHEAD both ways, the remote's ECHO.
TelnetPolicy modemPolicy() {
  return TelnetPolicy::of({binary, suppressGoAhead}, {binary, suppressGoAhead, echo});
}
// A host's stance: it echoes and wants binary and no go-aheads.
TelnetPolicy hostPolicy() {
  return TelnetPolicy::of({binary, suppressGoAhead, echo}, {binary, suppressGoAhead});
}

struct Decoded {
  std::string data, reply;
};

Decoded decodeAll(TelnetCodec& codec, const std::string& in) {
  Decoded d;
  codec.decode(in, d.data, d.reply);
  return d;
}

struct OptionCase {
  int verb, option;
  std::string reply;
};

TEST(TelnetCodec, AcceptsItsOptionsAndRefusesTheRestOnce) {
  const OptionCase cases[] = {
      {will, echo, bytes({iac, doCmd, echo})},
      {will, suppressGoAhead, bytes({iac, doCmd, suppressGoAhead})},
      {will, binary, bytes({iac, doCmd, binary})},
      {doCmd, binary, bytes({iac, will, binary})},
      {doCmd, suppressGoAhead, bytes({iac, will, suppressGoAhead})},
      {doCmd, echo, bytes({iac, wont, echo})},  // the modem never echoes on line
      {doCmd, terminalType, bytes({iac, wont, terminalType})},
      {doCmd, windowSize, bytes({iac, wont, windowSize})},
      {will, 200, bytes({iac, dont, 200})},
      {wont, echo, ""},  // already off: no answer to an answer
      {dont, binary, ""},
  };
  for (const auto& c : cases) {
    TelnetCodec codec(modemPolicy());
    // The same request twice gets one answer when it was accepted (RFC 1143).
    Decoded first = decodeAll(codec, bytes({iac, c.verb, c.option}));
    EXPECT_EQ(first.reply, c.reply) << c.verb << " " << c.option;
    EXPECT_EQ(first.data, "");
    bool accepted = c.reply.size() == 3 && (static_cast<std::uint8_t>(c.reply[1]) == will ||
                                            static_cast<std::uint8_t>(c.reply[1]) == doCmd);
    Decoded again = decodeAll(codec, bytes({iac, c.verb, c.option}));
    if (accepted) {
      EXPECT_EQ(again.reply, "") << c.verb << " " << c.option;
    }
  }
}

TEST(TelnetCodec, EnabledOptionTurnedOffIsAcknowledgedOnce) {
  TelnetCodec codec(modemPolicy());
  decodeAll(codec, bytes({iac, will, echo}));
  EXPECT_TRUE(codec.himEnabled(echo));
  EXPECT_EQ(decodeAll(codec, bytes({iac, wont, echo})).reply, bytes({iac, dont, echo}));
  EXPECT_FALSE(codec.himEnabled(echo));
  EXPECT_EQ(decodeAll(codec, bytes({iac, wont, echo})).reply, "");
}

TEST(TelnetCodec, OwnRequestIsNotAnsweredAgainAndAReversalWaitsItsTurn) {
  TelnetCodec codec(modemPolicy());
  std::string sent;
  codec.requestHim(binary, true, sent);
  EXPECT_EQ(sent, bytes({iac, doCmd, binary}));
  codec.requestHim(binary, false, sent);  // changed our mind while the DO is out
  EXPECT_EQ(sent, bytes({iac, doCmd, binary}));
  // The remote agrees to the first request; only now does the reversal go out.
  EXPECT_EQ(decodeAll(codec, bytes({iac, will, binary})).reply, bytes({iac, dont, binary}));
  EXPECT_EQ(decodeAll(codec, bytes({iac, wont, binary})).reply, "");
  EXPECT_FALSE(codec.himEnabled(binary));
}

TEST(TelnetCodec, TwoEndsSettleWithoutLooping) {
  TelnetCodec modem(modemPolicy()), host(hostPolicy());
  std::string toModem, toHost;
  for (auto option : {echo, suppressGoAhead, binary, terminalType})
    host.requestUs(option, true, toModem);
  for (auto option : {binary, suppressGoAhead, terminalType})
    host.requestHim(option, true, toModem);
  int rounds = 0;
  std::string data;
  while ((!toModem.empty() || !toHost.empty()) && rounds++ < 10) {
    std::string a = std::exchange(toModem, ""), b = std::exchange(toHost, "");
    modem.decode(a, data, toHost);
    host.decode(b, data, toModem);
  }
  EXPECT_LE(rounds, 2);
  EXPECT_EQ(data, "");
  EXPECT_TRUE(modem.himEnabled(echo) && modem.himEnabled(binary) && modem.usEnabled(binary));
  EXPECT_TRUE(modem.usEnabled(suppressGoAhead) && modem.himEnabled(suppressGoAhead));
  EXPECT_FALSE(modem.usEnabled(terminalType) || host.himEnabled(terminalType));
  EXPECT_FALSE(modem.himEnabled(terminalType));
}

// With a terminal type (the ANSI emulation on) TERMINAL-TYPE and NAWS are agreed: the type
// when asked, 80 x 24 once agreed; off again, both are ended and refused as before.
TEST(TelnetCodec, ATerminalTypeAgreesTerminalTypeAndWindowSize) {
  const std::string ttypeIs = bytes({iac, sb, terminalType, 0}) + "ANSI" + bytes({iac, se});
  const std::string naws = bytes({iac, sb, windowSize, 0, 80, 0, 24, iac, se});
  TelnetCodec codec(modemPolicy());
  std::string reply;
  codec.setTerminal("ANSI", false, reply);
  EXPECT_EQ(reply, "");  // the host asks first
  EXPECT_EQ(decodeAll(codec, bytes({iac, doCmd, terminalType})).reply,
            bytes({iac, will, terminalType}));
  EXPECT_EQ(decodeAll(codec, bytes({iac, sb, terminalType, 1, iac, se})).reply, ttypeIs);
  EXPECT_EQ(decodeAll(codec, bytes({iac, doCmd, windowSize})).reply,
            bytes({iac, will, windowSize}) + naws);
  // Asked again, split at every byte, the same answer.
  Decoded split;
  for (char c : bytes({iac, sb, terminalType, 1, iac, se}))
    codec.decode(std::string(1, c), split.data, split.reply);
  EXPECT_EQ(split.reply, ttypeIs);
  EXPECT_EQ(split.data, "");
  // Other subnegotiations ask nothing of us.
  EXPECT_EQ(decodeAll(codec, bytes({iac, sb, terminalType, 0, 'X', iac, se})).reply, "");
  EXPECT_EQ(decodeAll(codec, bytes({iac, sb, 39, 1, iac, se})).reply, "");

  reply.clear();
  codec.setTerminal("", true, reply);
  EXPECT_EQ(reply, bytes({iac, wont, terminalType, iac, wont, windowSize}));
  EXPECT_EQ(decodeAll(codec, bytes({iac, dont, terminalType, iac, dont, windowSize})).reply, "");
  EXPECT_EQ(decodeAll(codec, bytes({iac, doCmd, windowSize})).reply,
            bytes({iac, wont, windowSize}));
  EXPECT_EQ(decodeAll(codec, bytes({iac, sb, terminalType, 1, iac, se})).reply, "");
}

// Switched on during a call, after the host was refused: both are offered, and the size
// follows the host's DO.
TEST(TelnetCodec, ATerminalTypeSetDuringACallIsOffered) {
  TelnetCodec codec(modemPolicy());
  EXPECT_EQ(decodeAll(codec, bytes({iac, doCmd, windowSize})).reply,
            bytes({iac, wont, windowSize}));
  std::string reply;
  codec.setTerminal("ANSI", true, reply);
  EXPECT_EQ(reply, bytes({iac, will, terminalType, iac, will, windowSize}));
  EXPECT_EQ(decodeAll(codec, bytes({iac, doCmd, windowSize})).reply,
            bytes({iac, sb, windowSize, 0, 80, 0, 24, iac, se}));
  EXPECT_TRUE(codec.usEnabled(windowSize));
}

// A stream with every awkward piece: doubled IAC, a long subnegotiation holding an
// escaped IAC, commands that mean nothing here, CR NUL and CR LF.
std::string awkwardStream() {
  std::string s = "ab" + bytes({iac, iac}) + "c";
  s += bytes({iac, sb, terminalType, 1});
  s += std::string(10000, 'x') + bytes({iac, iac}) + std::string(100, 'y');
  s += bytes({iac, se});
  s += bytes({iac, nop, iac, 246 /* AYT */, iac, 249 /* GA */, iac, dataMark});
  s += "d\r" + bytes({0}) + "e\r\nf" + bytes({iac, will, echo}) + "\r";
  return s;
}

TEST(TelnetCodec, DecodesTheSameWholeAndOneByteAtATime) {
  const std::string expected = "ab" + bytes({0xFF}) + "cd\re\r\nf\r";
  TelnetCodec whole(modemPolicy()), split(modemPolicy());
  Decoded w = decodeAll(whole, awkwardStream());
  Decoded s;
  for (char c : awkwardStream()) split.decode(std::string(1, c), s.data, s.reply);
  EXPECT_EQ(w.data, expected);
  EXPECT_EQ(w.reply, bytes({iac, doCmd, echo}));
  EXPECT_EQ(s.data, w.data);
  EXPECT_EQ(s.reply, w.reply);
}

// Each direction follows its own sender's BINARY: the remote's WILL for what it sends, its
// DO for what the modem sends. Only outside it does a bare CR travel as CR NUL.
TEST(TelnetCodec, CarriageReturnNulOnlyOutsideBinary) {
  const std::string nvt = "\r" + bytes({0}) + "\r" + bytes({0xFF});
  const std::string escaped = "\r" + bytes({0, 0}) + "\r" + bytes({0, 0xFF, 0xFF});
  const std::string raw = "\r" + bytes({0}) + "\r" + bytes({0xFF, 0xFF});
  struct Case {
    const char* name;
    std::string negotiation;
    bool remoteBinary, modemBinary;
  } cases[] = {
      {"neither", "", false, false},
      {"only the remote's", bytes({iac, will, binary}), true, false},
      {"only the modem's", bytes({iac, doCmd, binary}), false, true},
      {"both", bytes({iac, will, binary, iac, doCmd, binary}), true, true},
  };
  for (const Case& c : cases) {
    TelnetCodec codec(modemPolicy());
    decodeAll(codec, c.negotiation);
    std::string out;
    codec.encode(nvt, out);
    EXPECT_EQ(out, c.modemBinary ? raw : escaped) << c.name;
    EXPECT_EQ(decodeAll(codec, "\r" + bytes({0}) + "x").data,
              c.remoteBinary ? "\r" + bytes({0}) + "x" : "\rx")
        << c.name;
    EXPECT_EQ(decodeAll(codec, "a" + bytes({0}) + "x").data, "a" + bytes({0}) + "x")
        << "NUL after anything but CR is data: " << c.name;
  }
  TelnetCodec codec(modemPolicy());
  std::string out;
  codec.encode(nvt, out);
  EXPECT_EQ(decodeAll(codec, out).data, nvt);  // what one end escapes, the other restores
  out.clear();
  codec.encode("a\r\nb\r", out);
  EXPECT_EQ(out, "a\r\nb\r" + bytes({0})) << "CR LF is a line end as it stands";
}

TEST(TelnetCodec, AllByteValuesSurviveAnEncodeDecodeRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  all += all;
  for (bool binaryMode : {false, true}) {
    TelnetCodec sender(modemPolicy()), receiver(modemPolicy());
    if (binaryMode) {
      std::string ignored;
      sender.decode(bytes({iac, doCmd, binary}), ignored, ignored);
      receiver.decode(bytes({iac, will, binary}), ignored, ignored);
    }
    std::string wire;
    sender.encode(all, wire);
    EXPECT_EQ(decodeAll(receiver, wire).data, all) << binaryMode;
  }
}

}  // namespace
}  // namespace telvaro

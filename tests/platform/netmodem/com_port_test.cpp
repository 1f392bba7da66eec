// The remote serial port's subnegotiations: what goes to an RFC 2217 server for a line
// format and a control, and what its notices change, on the telnet codec that carries
// them.
#include "platform/netmodem/com_port.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/netmodem/telnet_codec.h"

namespace telvaro {
namespace {

using namespace telnet;

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

std::string command(int code, std::initializer_list<int> value) {
  std::string s = bytes({iac, sb, comPort::option, code});
  for (int b : value) s += static_cast<char>(b);
  return s + bytes({iac, se});
}

TEST(ComPort, FormatsGoAsTheirCommands) {
  struct Case {
    LineFormat format;
    std::string expected;
  } cases[] = {
      // 250000 is 0x0003D090: no termios constant, any integer goes.
      {{250000, 'N', 8, 1, true, false},
       command(1, {0, 3, 0xD0, 0x90}) + command(2, {8}) + command(3, {1}) + command(4, {1}) +
           command(5, {1}) + command(5, {8}) + command(5, {11})},
      {{300, 'E', 7, 2, false, false},
       command(1, {0, 0, 1, 0x2C}) + command(2, {7}) + command(3, {3}) + command(4, {2}) +
           command(5, {1}) + command(5, {8}) + command(5, {12})},
      // 4 data bits travel as 5; a 255 in the speed is doubled.
      {{0xFF, 'S', 4, 1, true, false},
       command(1, {0, 0, 0, 0xFF, 0xFF}) + command(2, {5}) + command(3, {5}) + command(4, {1}) +
           command(5, {1}) + command(5, {8}) + command(5, {11})},
  };
  for (const Case& c : cases) {
    std::string out;
    comPortFormat(c.format, out);
    EXPECT_EQ(out, c.expected) << c.format.baud;
  }
}

TEST(ComPort, NoticesCountErrorsAndKeepTheModemLines) {
  RemotePortState state;
  EXPECT_TRUE(noteComPortReply(state, bytes({107, 0xB0})).modemChanged);  // CD, DSR, CTS
  EXPECT_EQ(modemLinesOf(*state.modem), (ModemLineState{true, true, true, false}));
  EXPECT_FALSE(noteComPortReply(state, bytes({107, 0xB0})).modemChanged);
  ComPortNotice parity = noteComPortReply(state, bytes({106, 0x04}));
  EXPECT_TRUE(parity.parityError);
  EXPECT_FALSE(parity.lineError);  // a line error only where the line checks parity
  EXPECT_TRUE(noteComPortReply(state, bytes({106, 0x1A})).lineError);  // break, framing, overrun
  EXPECT_EQ(state.errors.parity, 1);
  EXPECT_EQ(state.errors.breaks, 1);
  EXPECT_EQ(state.errors.framing, 1);
  EXPECT_EQ(state.errors.overrun, 1);
  noteComPortReply(state, bytes({101, 0, 0, 0x25, 0x80}));
  EXPECT_EQ(state.baud, 9600);
  // Short or unknown ones change nothing.
  noteComPortReply(state, bytes({106}));
  noteComPortReply(state, bytes({250, 1}));
  EXPECT_EQ(state.errors.parity, 1);
}

TEST(ComPort, TheCodecKeepsTheSubnegotiationsItCollects) {
  TelnetPolicy policy = TelnetPolicy::of({comPort::option}, {});
  policy.collect[comPort::option] = true;
  TelnetCodec codec(policy);
  std::string data, reply;
  // Split anywhere, a doubled 255 inside, data around; another option's is skipped.
  const std::string in = "a" + command(101, {0, 0, 0xFF, 0xFF, 0}) + "b" +
                         bytes({iac, sb, 24, 1, iac, se}) + command(107, {0x30}) + "c";
  for (char c : in) codec.decode(std::string(1, c), data, reply);
  EXPECT_EQ(data, "abc");
  EXPECT_EQ(reply, "");
  const std::vector<Subnegotiation> subs = codec.takeSubnegotiations();
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0], (Subnegotiation{comPort::option, bytes({101, 0, 0, 0xFF, 0})}));
  EXPECT_EQ(subs[1], (Subnegotiation{comPort::option, bytes({107, 0x30})}));
  EXPECT_TRUE(codec.takeSubnegotiations().empty());

  // An overlong one is dropped whole; a flood of them is kept only up to the bound.
  std::string overlong = bytes({iac, sb, comPort::option});
  overlong += std::string(TelnetCodec::maxPayload + 1, 'x') + bytes({iac, se});
  codec.decode(overlong, data, reply);
  EXPECT_TRUE(codec.takeSubnegotiations().empty());
  std::string flood;
  for (std::size_t i = 0; i < TelnetCodec::maxKept + 10; ++i) flood += command(107, {0});
  codec.decode(flood + "d", data, reply);
  EXPECT_EQ(codec.takeSubnegotiations().size(), TelnetCodec::maxKept);
  EXPECT_EQ(data, "abcd");
}

}  // namespace
}  // namespace telvaro

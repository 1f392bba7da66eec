// The network modem as the serial line meets it, over loopback TCP.
#include "platform/netmodem/net_modem.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <string>
#include <thread>

#include "platform/failure.h"
#include "platform/netmodem/com_port.h"
#include "platform/netmodem/net_command.h"
#include "platform/netmodem/telnet_codec.h"
#include "support/failure_of.h"
#include "support/loopback.h"

namespace telvaro {
namespace {

using namespace loopback;
using namespace telnet;
using namespace std::chrono_literals;

std::string allByteValues() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

// A port nobody listens on: bound, then closed again.
int refusedPort() {
  TestServer server;
  return server.port();
}

TEST(NetworkModem, AnswersCommandsInCommandMode) {
  ModemLine line;
  // Echo is on after open: the typed line comes back before its result.
  line.type("AT\r");
  EXPECT_EQ(line.waitFor("OK\r\n"), "AT\r\r\nOK\r\n");
  line.type("ATE0\r");
  EXPECT_EQ(line.waitFor("OK\r\n"), "ATE0\r\r\nOK\r\n");
  const std::pair<std::string, std::string> cases[] = {
      {"at\r", "\r\nOK\r\n"},
      {"F 3\r\r", "\r\nOK\r\n"},  // the program's set-up; the empty line gets no answer
      {"F 4\r", "\r\nOK\r\n"},
      {"ATF 0\r", "\r\nOK\r\n"},
      {"ATI\r", "\r\n" + std::string(modemIdentification) + "\r\n\r\nOK\r\n"},
      {"ATH\r", "\r\nOK\r\n"},
      {"ATX\r", "\r\nERROR\r\n"},
      {"AT" + std::string(254, ' ') + "\r", "\r\nERROR\r\n"},  // 256 characters
      {"ATO\r", "\r\nNO CARRIER\r\n"},                         // nothing to go back to
      {"ATDT\r", "\r\nERROR\r\n"},
      {"ATDT127.0.0.1:99999\r", "\r\nERROR\r\n"},
      {"ATDT555-1234\r", "\r\nNO CARRIER\r\n"},  // a telephone number reaches no host
      {"ATDT 5551234\r", "\r\nNO CARRIER\r\n"},
  };
  // Anything more than the expected answer shows up before it or in front of the next.
  for (const auto& [typed, expected] : cases) {
    line.type(typed);
    EXPECT_EQ(line.waitFor(expected), expected) << typed;
  }
  EXPECT_EQ(line.collect(100ms), "");
  line.type("ATZ\r");  // typed without echo; the reset turns it on again
  EXPECT_EQ(line.waitFor("OK\r\n"), "\r\nOK\r\n");
  line.type("AT\r");
  EXPECT_EQ(line.waitFor("OK\r\n"), "AT\r\r\nOK\r\n");
}

TEST(NetworkModem, SignalsWithoutAConnection) {
  ModemLine line;
  ModemSignals s = line.device->signals();
  EXPECT_TRUE(s.clearToSend);
  EXPECT_TRUE(s.dataSetReady);
  EXPECT_FALSE(s.carrierDetect);
  line.type("AT\r");
  line.waitFor("OK\r\n");
  // The answer can be in the queue a moment before the modem marks the command taken.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!line.device->transmitterIdle() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(line.device->transmitterIdle());
}

TEST(NetworkModem, SevenDataBitsClearBitSevenInCommandMode) {
  ModemLine line(7);
  line.type("\xC1\xD4\r");  // "AT" with bit 7 set
  EXPECT_EQ(line.waitFor("OK\r\n"), "AT\r\r\nOK\r\n");
}

struct Transport {
  char dial;
  bool telnet;
};
constexpr Transport transports[] = {{'T', true}, {'P', false}};

TEST(NetworkModem, DialConnectsAndCarriesDataBothWays) {
  for (auto [kind, telnetMode] : transports) {
    SCOPED_TRACE(kind);
    TestServer server;
    ModemLine line;
    UniqueFd remote = line.dial(server, kind);
    EXPECT_TRUE(line.device->signals().carrierDetect);
    line.type("hello\r");
    std::string expected = telnetMode ? std::string("hello\r\0", 7) : "hello\r";
    EXPECT_EQ(receiveBytes(remote.get(), expected.size()), expected);
    sendAll(remote.get(), "world\r\n");
    EXPECT_EQ(line.waitFor("world\r\n"), "world\r\n");
  }
}

TEST(NetworkModem, DialsNamesAndAddressesOfEitherFamily) {
  const std::pair<std::string, int> cases[] = {
      {"localhost", AF_INET},  // through the resolver thread
      {"[::1]", AF_INET6},
  };
  for (const auto& [host, family] : cases) {
    TestServer server(4, family);
    ModemLine line;
    line.type("ATDP " + host + ":" + std::to_string(server.port()) + "\r");
    UniqueFd remote = server.accept();
    ASSERT_TRUE(remote.valid()) << host;
    EXPECT_NE(line.waitFor("CONNECTED\r\n").find("CONNECTED"), std::string::npos) << host;
  }
}

TEST(NetworkModem, TelnetOptionsAreRefusedOrAcceptedOnTheWire) {
  TestServer server;
  ModemLine line;
  UniqueFd remote = line.dial(server);
  sendAll(remote.get(),
          bytesOf({iac, will, echo, iac, doCmd, terminalType, iac, will, suppressGoAhead, iac,
                   doCmd, binary, iac, doCmd, echo, iac, will, windowSize}) +
              "one");
  std::string replies =
      bytesOf({iac, doCmd, echo, iac, wont, terminalType, iac, doCmd, suppressGoAhead, iac, will,
               binary, iac, wont, echo, iac, dont, windowSize});
  EXPECT_EQ(receiveBytes(remote.get(), replies.size()), replies);
  EXPECT_EQ(line.waitFor("one"), "one");
  // The same requests again are no news: no answer. The marker shows nothing came first.
  sendAll(remote.get(), bytesOf({iac, will, echo, iac, doCmd, binary}) + "two");
  line.waitFor("two");
  line.type("|");
  EXPECT_EQ(receiveBytes(remote.get(), 1), "|");
}

// Told the program emulates ANSI, the modem gives the host the type and 80 x 24 over the
// wire; told so during a call it offers both, and told it no longer does it ends both.
TEST(NetworkModem, AnAnnouncedTerminalTypeReachesTheHost) {
  const std::string ttypeIs = bytesOf({iac, sb, terminalType, 0}) + "ANSI" + bytesOf({iac, se});
  const std::string naws = bytesOf({iac, sb, windowSize, 0, 80, 0, 24, iac, se});
  {
    TestServer server;
    ModemLine line;
    line.device->announceTerminal("ANSI");
    UniqueFd remote = line.dial(server);
    sendAll(remote.get(), bytesOf({iac, doCmd, terminalType, iac, sb, terminalType, 1, iac, se, iac,
                                   doCmd, windowSize}));
    const std::string replies =
        bytesOf({iac, will, terminalType}) + ttypeIs + bytesOf({iac, will, windowSize}) + naws;
    EXPECT_EQ(receiveBytes(remote.get(), replies.size()), replies);
    line.device->announceTerminal("");
    const std::string off = bytesOf({iac, wont, terminalType, iac, wont, windowSize});
    EXPECT_EQ(receiveBytes(remote.get(), off.size()), off);
  }
  {
    TestServer server;
    ModemLine line;
    UniqueFd remote = line.dial(server);
    sendAll(remote.get(), bytesOf({iac, doCmd, windowSize}));
    EXPECT_EQ(receiveBytes(remote.get(), 3), bytesOf({iac, wont, windowSize}));
    line.device->announceTerminal("ANSI");
    const std::string offer = bytesOf({iac, will, terminalType, iac, will, windowSize});
    EXPECT_EQ(receiveBytes(remote.get(), offer.size()), offer);
    sendAll(remote.get(), bytesOf({iac, doCmd, windowSize}));
    EXPECT_EQ(receiveBytes(remote.get(), naws.size()), naws);
  }
}

TEST(NetworkModem, InterpretAsCommandIsDoubledBothWays) {
  // A file of 0xFF bytes, first without BINARY, then with it both ways.
  const std::string file(4096, '\xFF');
  for (bool binaryMode : {false, true}) {
    SCOPED_TRACE(binaryMode);
    TestServer server;
    ModemLine line;
    UniqueFd remote = line.dial(server);
    if (binaryMode) {
      sendAll(remote.get(), bytesOf({iac, doCmd, binary, iac, will, binary}));
      EXPECT_EQ(receiveBytes(remote.get(), 6), bytesOf({iac, will, binary, iac, doCmd, binary}));
    }
    line.type(file);
    EXPECT_EQ(receiveBytes(remote.get(), 2 * file.size()), std::string(2 * file.size(), '\xFF'));
    sendAll(remote.get(), std::string(2 * file.size(), '\xFF') + "end");
    EXPECT_EQ(line.waitFor("end"), file + "end");
  }
}

TEST(NetworkModem, EveryByteValuePassesWithEightDataBits) {
  const std::string data = allByteValues() + allByteValues();
  for (auto [kind, telnetMode] : transports) {
    SCOPED_TRACE(kind);
    TestServer server;
    ModemLine line;
    UniqueFd remote = line.dial(server, kind);
    // The remote end speaks through its own codec (or none on raw TCP).
    TelnetCodec host(TelnetPolicy::of({}, {}));
    std::string wire;
    if (telnetMode)
      host.encode(data, wire);
    else
      wire = data;
    line.type(data);
    std::string got = receiveBytes(remote.get(), wire.size());
    EXPECT_EQ(got, wire);
    sendAll(remote.get(), wire + "end");
    EXPECT_EQ(line.waitFor("end"), data + "end");
  }
}

TEST(NetworkModem, SevenDataBitsClearBitSevenBothWays) {
  TestServer server;
  ModemLine line(7);
  UniqueFd remote = line.dial(server, 'P');
  line.type("\xC1\xFF\x0D");
  EXPECT_EQ(receiveBytes(remote.get(), 3), "\x41\x7F\x0D");
  sendAll(remote.get(), "\xC8\xE9!");
  EXPECT_EQ(line.waitFor("!"), "Hi!");
}

TEST(NetworkModem, RemoteHangingUpGivesNoCarrierAndCommandMode) {
  TestServer server;
  ModemLine line;
  UniqueFd remote = line.dial(server);
  sendAll(remote.get(), "bye\r\n");
  remote.reset();
  EXPECT_EQ(line.waitFor("NO CARRIER\r\n"), "bye\r\n\r\nNO CARRIER\r\n");
  EXPECT_FALSE(line.device->signals().carrierDetect);
  line.type("AT\r");
  EXPECT_EQ(line.waitFor("OK\r\n"), "AT\r\r\nOK\r\n");
}

TEST(NetworkModem, RemoteHangingUpWhileTheCallIsHeldIsReportedAtOnce) {
  TestServer server;
  ModemLine line;
  UniqueFd remote = line.dial(server, 'P');
  std::this_thread::sleep_for(300ms);
  line.type("+++");
  line.waitFor("OK\r\n");
  sendAll(remote.get(), "unread");
  remote.reset();
  EXPECT_EQ(line.waitFor("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(line.device->signals().carrierDetect);
  line.type("ATO\r");
  EXPECT_EQ(line.waitFor("NO CARRIER\r\n"), "ATO\r\r\nNO CARRIER\r\n");
}

TEST(NetworkModem, RefusedPortIsBusy) {
  ModemLine line;
  std::string dial = "ATDT127.0.0.1:" + std::to_string(refusedPort()) + "\r";
  line.type(dial);
  EXPECT_EQ(line.waitFor("BUSY\r\n"), dial + "\r\nBUSY\r\n");
  EXPECT_FALSE(line.device->signals().carrierDetect);
}

// Fills the listening socket's queue so that the next connection attempt gets no answer at
// all: the kernel drops its SYN. Returns the connections that keep it full.
std::vector<UniqueFd> fillBacklog(const TestServer& server) {
  std::vector<UniqueFd> held;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
  for (int i = 0; i < 16; ++i) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    pollfd p{fd.get(), POLLOUT, 0};
    bool answered = ::poll(&p, 1, 200) == 1;
    held.push_back(std::move(fd));
    if (!answered) return held;
  }
  ADD_FAILURE() << "the backlog never filled";
  return held;
}

TEST(NetworkModem, SilentAddressGivesNoAnswerWithoutBlocking) {
  TestServer server(0);
  auto held = fillBacklog(server);
  ModemLine line;
  line.type("ATE0\r");
  line.waitFor("OK\r\n");
  auto start = SteadyClock::now();
  line.type("ATDT127.0.0.1:" + std::to_string(server.port()) + "\r");
  // The program's thread is never held: writing, signals and the idle test return at once.
  EXPECT_FALSE(line.device->signals().carrierDetect);
  line.device->transmitterIdle();
  EXPECT_LT(SteadyClock::now() - start, 400ms) << "held until the dial ends";
  EXPECT_EQ(line.waitFor("NO ANSWER\r\n"), "\r\nNO ANSWER\r\n");
  auto took = SteadyClock::now() - start;
  EXPECT_GE(took, 550ms);
  EXPECT_LT(took, 3s);
  line.type("AT\r");
  EXPECT_EQ(line.waitFor("OK\r\n"), "\r\nOK\r\n");
}

// A remote serial port: our side of RFC 2217 against a server of the test's own (ser2net
// itself is the far end of the e2e test). The format waits for the server's DO; then
// breaks, DTR and RTS and a new format go as their commands in order with the data, and
// the server's notices come back as the line's counts, lines and line errors.
TEST(NetworkModem, RemoteSerialPortGetsItsFormatAndControlsInOrder) {
  ModemLine line;
  TestServer server;
  line.type("ATDT rfc2217://127.0.0.1:" + std::to_string(server.port()) + "\r");
  UniqueFd remote = server.accept();
  ASSERT_TRUE(remote.valid());
  line.waitFor("CONNECTED\r\n");
  const std::string asked =
      bytesOf({iac, will, comPort::option, iac, will, binary, iac, doCmd, binary, iac, will,
               suppressGoAhead, iac, doCmd, suppressGoAhead});
  EXPECT_EQ(receiveBytes(remote.get(), asked.size()), asked);
  EXPECT_TRUE(line.device->reformatsInPlace());

  sendAll(remote.get(),
          bytesOf({iac, doCmd, comPort::option, iac, doCmd, binary, iac, will, binary}));
  std::string format;
  comPortFormat(line.format, format);
  comPortNotices(format);
  EXPECT_EQ(receiveBytes(remote.get(), format.size()), format);

  line.type("a");
  line.device->setBreak(true);
  line.device->setBreak(false);
  line.type("b");
  line.device->setControlLine(SerialDevice::ControlLine::Dtr, false);
  line.device->setControlLine(SerialDevice::ControlLine::Rts, true);
  LineFormat changed = line.format;
  changed.baud = 1000000;
  line.device->reformat(changed);
  line.type("c");
  std::string expected = "a";
  comPortControl(comPort::breakOn, expected);
  comPortControl(comPort::breakOff, expected);
  expected += "b";
  comPortControl(comPort::dtrOff, expected);
  comPortControl(comPort::rtsOn, expected);
  comPortFormat(changed, expected);
  expected += "c";
  EXPECT_EQ(receiveBytes(remote.get(), expected.size()), expected);

  line.device->watchModemLines(true);
  // Modem state CTS and DCD, told to the queue while watched; a parity error, not a line error on a
  // line without "PE"; an overrun, which is one; a subnegotiation of another option passes unseen.
  sendAll(remote.get(), bytesOf({iac,
                                 sb,
                                 comPort::option,
                                 107,
                                 0x90,
                                 iac,
                                 se,
                                 iac,
                                 sb,
                                 comPort::option,
                                 106,
                                 0x04,
                                 iac,
                                 se,
                                 iac,
                                 sb,
                                 24,
                                 0,
                                 iac,
                                 se}) +
                            "x" + bytesOf({iac, sb, comPort::option, 106, 0x02, iac, se}) + "y");
  EXPECT_EQ(line.waitFor("y"), "xy");
  EXPECT_TRUE(line.queue.takeLineError());
  const std::optional<ModemLinesChange> told = line.queue.takeModemLines();
  ASSERT_TRUE(told);
  EXPECT_EQ(told->lines, modemLine::carrierDetect | modemLine::clearToSend);
  EXPECT_FALSE(told->rang);
  DeviceHealth h = line.device->health();
  ASSERT_TRUE(h.call && h.call->port);
  EXPECT_TRUE(h.call->port->taken);
  EXPECT_EQ(h.call->ourOptions, "BINARY COM-PORT");
  ASSERT_TRUE(h.errors);
  EXPECT_EQ(h.errors->parity, 1);
  EXPECT_EQ(h.errors->overrun, 1);
  EXPECT_EQ(h.lines, (ModemLineState{true, false, true, false}));

  // The server hangs up: the modem says so and the line no longer changes in place.
  remote.reset();
  EXPECT_EQ(line.waitFor("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(line.device->reformatsInPlace());
}

// A plain telnet call keeps its break as telnet's BREAK and knows no port commands.
TEST(NetworkModem, PlainTelnetCallTakesNoPortCommands) {
  ModemLine line;
  TestServer server;
  UniqueFd remote = line.dial(server);
  EXPECT_FALSE(line.device->reformatsInPlace());
  line.device->setControlLine(SerialDevice::ControlLine::Dtr, false);
  line.device->setBreak(true);
  line.device->setBreak(false);
  line.type("z");
  EXPECT_EQ(receiveBytes(remote.get(), 3), bytesOf({iac, brk}) + "z");
}

// What the line-health box shows of the modem: its mode, the far end, the protocol and the
// telnet options each side agreed to, and what the program handed it.
TEST(NetworkModem, HealthTellsTheCallItsProtocolAndTheOptionsAgreed) {
  ModemLine line;
  DeviceHealth h = line.device->health();
  EXPECT_EQ(h.device, "network modem");
  ASSERT_TRUE(h.call);
  EXPECT_EQ(h.call->mode, "command mode");
  EXPECT_EQ(h.call->remote, "");
  EXPECT_FALSE(h.errors) << "a network has no framing or parity to count";

  TestServer server;
  UniqueFd remote = line.dial(server);
  sendAll(remote.get(), bytesOf({iac, will, echo, iac, will, suppressGoAhead, iac, doCmd,
                                 suppressGoAhead, iac, doCmd, binary, iac, doCmd, terminalType}) +
                            "go");
  line.waitFor("go");
  h = line.device->health();
  const std::string dial = "ATDT127.0.0.1:" + std::to_string(server.port()) + "\r";
  EXPECT_EQ(h.bytesSent, dial.size());
  EXPECT_EQ(h.call->mode, "on line");
  EXPECT_EQ(h.call->remote, "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_TRUE(h.call->telnet);
  EXPECT_EQ(h.call->ourOptions, "BINARY SGA");
  EXPECT_EQ(h.call->hostOptions, "ECHO SGA");

  std::this_thread::sleep_for(300ms);
  line.type("+++");
  line.waitFor("OK\r\n");
  EXPECT_EQ(line.device->health().call->mode, "call held");

  // A raw call has no options; a dial under way names its target.
  line.type("ATH\r");
  line.waitFor("OK\r\n");
  TestServer raw(4, AF_INET6);
  line.type("ATDP[::1]:" + std::to_string(raw.port()) + "\r");
  UniqueFd rawRemote = raw.accept();
  line.waitFor("CONNECTED\r\n");
  h = line.device->health();
  EXPECT_FALSE(h.call->telnet);
  EXPECT_EQ(h.call->remote, "[::1]:" + std::to_string(raw.port()));
  EXPECT_EQ(h.call->ourOptions, "");
  std::this_thread::sleep_for(300ms);
  line.type("+++");
  line.waitFor("OK\r\n");
  TestServer silent(0);
  auto held = fillBacklog(silent);
  line.type("ATH\rATDP127.0.0.1:" + std::to_string(silent.port()) + "\r");
  h = line.device->health();
  EXPECT_EQ(h.call->mode, "dialing");
  EXPECT_EQ(h.call->remote, "127.0.0.1:" + std::to_string(silent.port()));

  // Counted afresh at the next open.
  line.device->close();
  line.device->open(line.format, line.queue);
  EXPECT_EQ(line.device->health().bytesSent, 0u);
}

TEST(NetworkModem, KeyDuringADialAbortsIt) {
  TestServer server(0);
  auto held = fillBacklog(server);
  NetworkModemOptions options = fastOptions();
  options.noAnswerSeconds = 30;  // the key comes long before, however late the test runs
  ModemLine line(8, options);
  line.type("ATE0\r");
  line.waitFor("OK\r\n");
  // The line feed of a CR LF line end is no key; the next character is.
  line.type("ATDT127.0.0.1:" + std::to_string(server.port()) + "\r\n");
  std::this_thread::sleep_for(100ms);
  line.type("x");
  // Not aborted, the dial would end as NO ANSWER.
  EXPECT_EQ(line.waitFor("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
}

TEST(NetworkModem, EscapeReturnsToCommandModeAndBackOnLine) {
  TestServer server;
  ModemLine line;
  UniqueFd remote = line.dial(server, 'P');
  line.type("a+++b");  // inside data, without the silences
  EXPECT_EQ(receiveBytes(remote.get(), 5), "a+++b");
  std::this_thread::sleep_for(300ms);
  line.type("+++");
  EXPECT_EQ(line.waitFor("OK\r\n"), "\r\nOK\r\n");
  EXPECT_EQ(receiveFor(remote.get(), 100ms), "") << "the escape is not sent";
  EXPECT_TRUE(line.device->signals().carrierDetect) << "the call is held";

  sendAll(remote.get(), "while away");
  line.type("AT\r");
  EXPECT_EQ(line.waitFor("OK\r\n"), "AT\r\r\nOK\r\n") << "remote data waits for ATO";
  line.type("ATO\r");
  EXPECT_EQ(line.waitFor("while away"), "ATO\r\r\nCONNECTED\r\nwhile away");
  line.type("x");
  EXPECT_EQ(receiveBytes(remote.get(), 1), "x");

  std::this_thread::sleep_for(300ms);
  line.type("+++");
  line.waitFor("OK\r\n");
  line.type("ATH\r");
  EXPECT_EQ(line.waitFor("OK\r\n"), "ATH\r\r\nOK\r\n");
  EXPECT_FALSE(line.device->signals().carrierDetect);
  EXPECT_TRUE(peerClosed(remote.get()));
}

TEST(NetworkModem, ClosingTheLineHangsUpAfterSendingWhatWasWritten) {
  TestServer server;
  ModemLine line;
  UniqueFd remote = line.dial(server, 'P');
  line.type("F 4\r\r");  // what reconfigureLine sends on the open line before closing it
  line.device->close();
  bool closed = false;
  EXPECT_EQ(receiveUntil(
                remote.get(), [](const std::string&) { return false; }, longWait, &closed),
            "F 4\r\r");
  EXPECT_TRUE(closed);
  EXPECT_FALSE(line.device->signals().carrierDetect);
  // Opened again, it is in command mode.
  line.device->open(line.format, line.queue);
  line.type("AT\r");
  EXPECT_NE(line.waitFor("OK\r\n").find("OK"), std::string::npos);
}

TEST(NetworkModem, BreakIsTelnetBreakOrNothing) {
  for (auto [kind, telnetMode] : transports) {
    SCOPED_TRACE(kind);
    TestServer server;
    ModemLine line;
    UniqueFd remote = line.dial(server, kind);
    line.device->setBreak(true);
    line.device->setBreak(false);
    line.type("z");
    std::string expected = telnetMode ? bytesOf({iac, brk}) + "z" : "z";
    EXPECT_EQ(receiveUntil(remote.get(),
                           [](const std::string& s) { return s.find('z') != std::string::npos; }),
              expected);
  }
}

TEST(NetworkModem, FullQueueHoldsTheRemoteBackWithoutLosingData) {
  TestServer server;
  ModemLine line;
  UniqueFd remote = line.dial(server, 'P');
  std::string flood;
  for (int i = 0; i < 30000; ++i) flood += static_cast<char>('a' + i % 26);
  flood += "END";
  sendAll(remote.get(), flood);
  auto deadline = SteadyClock::now() + longWait;
  while (line.queue.freeSpace() > 0 && SteadyClock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(line.queue.size(), ReceiveQueue::capacity);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(line.queue.takeOverflow());
  std::string got = line.queue.take(ReceiveQueue::capacity);
  got += line.waitFor("END");
  EXPECT_EQ(got.size(), flood.size());
  EXPECT_TRUE(got == flood);
  EXPECT_FALSE(line.queue.takeOverflow());
}

TEST(NetworkModem, RemoteThatTakesNothingMakesASendTimeOutNotHang) {
  TestServer server;
  ModemLine line;
  UniqueFd remote = line.dial(server, 'P');  // never read from
  const std::string chunk(64 * 1024, 'x');
  std::optional<int> failure;
  auto longest = SteadyClock::duration::zero();
  for (int i = 0; i < 1000 && !failure; ++i) {
    auto start = SteadyClock::now();
    try {
      line.type(chunk);
    } catch (const Failure& f) {
      failure = f.code;
    }
    longest = std::max(longest, SteadyClock::now() - start);
  }
  EXPECT_EQ(failure, code::deviceTimeout);
  EXPECT_LT(longest, 300ms) << "a send never waits for the network";
  // Sends after that give up at once while the host still takes nothing. The modem's
  // thread may still pass a few bytes on to the socket meanwhile, so a send can be taken
  // again; the queue is full again within a chunk or two, and no send waits.
  auto start = SteadyClock::now();
  for (int i = 0; i < 3; ++i) {
    std::optional<int> again;
    for (int j = 0; j < 16 && !again; ++j) {
      try {
        line.type(chunk);
      } catch (const Failure& f) {
        again = f.code;
      }
    }
    EXPECT_EQ(again, code::deviceTimeout);
  }
  EXPECT_LT(SteadyClock::now() - start, 1s) << "each waited again";
  start = SteadyClock::now();
  line.device->close();
  EXPECT_LT(SteadyClock::now() - start, 3s);
  EXPECT_FALSE(line.device->signals().carrierDetect);
}

TEST(NetworkModem, BytesOneAtATimeInBothDirections) {
  TestServer server;
  ModemLine line;
  for (char c : "ATDT127.0.0.1:" + std::to_string(server.port()) + "\r")
    line.type(std::string(1, c));
  UniqueFd remote = server.accept();
  ASSERT_TRUE(remote.valid());
  line.waitFor("CONNECTED\r\n");
  std::string stream = bytesOf({iac, will, echo, iac, sb, terminalType, 1}) +
                       std::string(300, 's') + bytesOf({iac, iac, iac, se}) + "a" +
                       bytesOf({iac, iac}) + "b\r" + bytesOf({0}) + "c" + bytesOf({iac, nop}) + "d";
  for (char c : stream) {
    sendAll(remote.get(), std::string(1, c));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_EQ(line.waitFor("d"),
            "a\xFF"
            "b\rcd");
  EXPECT_EQ(receiveBytes(remote.get(), 3), bytesOf({iac, doCmd, echo}));
  for (char c : std::string("x\xFFy")) line.type(std::string(1, c));
  EXPECT_EQ(receiveBytes(remote.get(), 4), "x\xFF\xFFy");
}

}  // namespace
}  // namespace telvaro

namespace telvaro {
namespace {

using namespace loopback;
using namespace std::chrono_literals;

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU used by the whole process while the modem waits for half a second.
double idleCost() {
  double before = cpuSeconds();
  std::this_thread::sleep_for(500ms);
  return cpuSeconds() - before;
}

TEST(NetworkModem, WaitingCostsNoProcessorTime) {
  TestServer server;
  ModemLine line;
  EXPECT_LT(idleCost(), 0.05) << "command mode";
  UniqueFd remote = line.dial(server);
  EXPECT_LT(idleCost(), 0.05) << "on line";
  std::this_thread::sleep_for(300ms);
  line.type("+++");
  line.waitFor("OK\r\n");
  EXPECT_LT(idleCost(), 0.05) << "call held in command mode";
  TestServer silent(0);
  auto held = fillBacklog(silent);
  ModemLine dialing(8, [] {
    NetworkModemOptions o;
    o.noAnswerSeconds = 10;
    return o;
  }());
  dialing.type("ATDT127.0.0.1:" + std::to_string(silent.port()) + "\r");
  EXPECT_LT(idleCost(), 0.05) << "dialing";
}

// Bytes the remote's socket has taken (FIONREAD on its side).
std::size_t queuedAt(int fd) {
  int n = 0;
  ::ioctl(fd, FIONREAD, &n);
  return static_cast<std::size_t>(n);
}

// What the program wrote and the remote has not taken: the modem's queues and what its
// socket could not send while the remote's window was shut. The watch on it says when it
// went down to the level asked for, not before, and waiting on it costs nothing.
TEST(NetworkModem, PendingOutputIsWhatTheRemoteHasNotTaken) {
  TestServer server;
  const int small = 4096;  // a remote that takes little before its window shuts
  ASSERT_EQ(::setsockopt(server.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  ModemLine line;
  UniqueFd remote = line.dial(server, 'P');
  {
    // Nothing pending: a watch is answered at once.
    OutputWatch watch = line.device->watchOutput(128);
    ASSERT_GE(watch.fd, 0);
    pollfd p{watch.fd, watch.events, 0};
    EXPECT_EQ(::poll(&p, 1, 2000), 1);
  }
  const std::string data(64 * 1024, 'x');
  line.type(data);
  // Settled: the remote's window shut, nothing moves any more.
  std::size_t pending = 0;
  for (auto deadline = SteadyClock::now() + longWait; SteadyClock::now() < deadline;) {
    const std::size_t before = line.device->pendingOutput();
    std::this_thread::sleep_for(100ms);
    pending = line.device->pendingOutput();
    if (pending == before && queuedAt(remote.get()) > 0) break;
  }
  const std::size_t taken = queuedAt(remote.get());
  EXPECT_GT(pending, data.size() / 2);
  EXPECT_EQ(pending + taken, data.size()) << pending << " pending, " << taken << " taken";

  OutputWatch watch = line.device->watchOutput(128);
  pollfd p{watch.fd, watch.events, 0};
  EXPECT_EQ(::poll(&p, 1, 300), 0) << "the output is far above the level";
  EXPECT_LT(idleCost(), 0.05) << "watching the output";
  EXPECT_EQ(receiveBytes(remote.get(), data.size()).size(), data.size());
  EXPECT_EQ(::poll(&p, 1, 2000), 1) << "the remote took it all";
  EXPECT_LE(line.device->pendingOutput(), 128u);
}

}  // namespace
}  // namespace telvaro

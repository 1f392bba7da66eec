// The line-health box of Alt-H in the running terminal, on the fake line: its rows, its
// colours, and the terminal it returns to as it left it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "serial/serial.h"
#include "support/scenario.h"

namespace telvaro::test {
namespace {

// A row of the box as it reads at columns 39 to 78.
std::string inBox(std::string_view text) {
  // The edge and the padded text make 39 characters and the right edge the fortieth. A text longer
  // than 38 would be cut here without notice.
  std::string row = "\xb3" + std::string(text);
  row.resize(39, ' ');
  return row + "\xb3";
}
// Both edges must come to 40 characters like the rows: here 1 + 2 + 13 for the title with its
// blanks + 23 + 1.
const std::string topEdge = "\xd5\xcd\xcd Line health " + std::string(23, '\xcd') + "\xb8";
const std::string bottomEdge = "\xc0" + std::string(38, '\xcd') + "\xd9";

std::string boxPart(const Scenario& s, int row) {
  // Offset 38 is column 39, as columns count from 1.
  return s.program.screen.rowText(row).substr(38, 40);
}

// What the terminal showed before the box, to compare with what it shows after it.
struct Before {
  std::string row25;
  std::uint64_t scrolls = 0;
  int row = 0, column = 0;
};
// Runs the scenario, looking at the terminal at `tick`.
Before runLookingAt(Scenario& s, double tick) {
  // The lambda holds a reference to this local and runs inside s.run(), so the struct is filled
  // only once run() is back. The tick must lie before the key that draws the box.
  Before seen;
  s.at(tick, [&] {
    seen.row25 = s.program.screen.rowText(25);
    seen.scrolls = s.program.screen.scrollCount();
    seen.row = s.program.screen.row();
    seen.column = s.program.screen.column();
  });
  s.run();
  return seen;
}

// Row by row, the box must match what the fake line was given, and everything around it must stay
// as it was.
TEST(LineHealth, ShowsTheLineItsCountsAndTheDriverErrorsOverTheTerminal) {
  Scenario s;
  s.line.reportedHealth.device = "/dev/ttyUSB0";
  // In the order of the rows: overrun, framing, parity, breaks. Four different numbers would show
  // up a swap.
  s.line.reportedHealth.errors = LineErrorCounts{3, 2, 1, 4};
  s.startTerminal();
  // 52 characters and a CR LF make the 54 bytes received, and as they arrive in one piece they are
  // also the queue's peak. "the right half" starts at column 39 and is covered by the box.
  s.remote(5, "hello there, a line that runs on into the right half\r\n");
  s.type(6, "ab");
  s.press(8, key::altH);
  const Before before = runLookingAt(s, 7.9);

  const std::vector<std::string> box = {
      topEdge,
      inBox("  Line       COM1:300,E,7,1,CS,DS"),
      inBox("  Device     /dev/ttyUSB0"),
      inBox("  Open since 13:00:00"),
      inBox("  Received   54 bytes"),
      inBox("  Sent       6 bytes"),  // the modem set-up "F 3" and CR, then "ab"
      inBox("  Overrun    3"),
      inBox("  Framing    2"),
      inBox("  Parity     1"),
      inBox("  Breaks     4"),
      inBox("  XOFFs sent 0"),
      inBox("  Queue peak 54 of 8192"),
      inBox("  Overflows  0"),
      bottomEdge,
  };
  for (std::size_t i = 0; i < box.size(); ++i)
    EXPECT_EQ(boxPart(s, static_cast<int>(i) + 1), box[i]) << "row " << i + 1;
  EXPECT_EQ(s.row(15).substr(38), "\xb3              Screen Operation        \xb3")
      << "below the box the screen is as it was";
  EXPECT_EQ(s.left(2), "hello there, a line that runs on into") << "left of the box too";

  // Labels in the normal colours, values highlighted up to the right edge.
  const Screen& screen = s.program.screen;
  const WorkingSettings& w = s.program.settings;
  // The background fills the upper four bits and the text colour the lower four.
  const auto normal = static_cast<std::uint8_t>(w.background << 4 | w.foreground);
  const auto high = static_cast<std::uint8_t>(w.background << 4 | w.highIntensity);
  // Column 39 is the edge and 42 the first letter of a label. Values start at 53 and may run to
  // 77, which gives them 25 columns; 78 is the right edge.
  EXPECT_EQ(screen.cell(5, 42).attr, normal);
  EXPECT_EQ(screen.cell(5, 53).attr, high);
  EXPECT_EQ(screen.cell(5, 77).attr, high);
  EXPECT_EQ(screen.cell(5, 78).attr, normal);

  // Back to the terminal where it was: the cursor, row 25, nothing scrolled or sent.
  EXPECT_EQ(screen.row(), before.row);
  EXPECT_EQ(screen.column(), before.column);
  EXPECT_EQ(screen.rowText(25), before.row25);
  EXPECT_EQ(screen.scrollCount(), before.scrolls);
  EXPECT_EQ(s.sentAfterSetup(), "ab");
  EXPECT_EQ(s.beeps(), 0);
  // The highlight used for the values must not stay behind as the colour of later text.
  EXPECT_EQ(screen.attribute(), normal);
}

// The box waits for no key: the next text from the line goes to row 2, where the cursor was, and
// the next key typed is sent.
TEST(LineHealth, TheTerminalGoesOnAfterTheBox) {
  Scenario s;
  s.startTerminal();
  s.press(5, key::altH);
  s.remote(6, "after");
  s.type(7, "x");
  s.run();
  EXPECT_EQ(s.left(2), "after");
  EXPECT_EQ(s.sentAfterSetup(), "x");
  EXPECT_EQ(boxPart(s, 1), topEdge);
}

TEST(LineHealth, AFloodCountsTheXoffThePeakAndWhatWasLost) {
  Scenario s;
  s.startTerminal();
  // One delivery of 8192 + 50 bytes fills the queue before it can be emptied. The 50 that find no
  // room count as one overflow, not fifty, and are left out of the bytes received.
  s.remote(5, std::string(ReceiveQueue::capacity, 'x') + std::string(50, 'y'));
  s.press(50, key::altH);
  s.run();
  EXPECT_EQ(boxPart(s, 5), inBox("  Received   8192 bytes"));
  EXPECT_EQ(boxPart(s, 11), inBox("  XOFFs sent 1"));
  EXPECT_EQ(boxPart(s, 12), inBox("  Queue peak 8192 of 8192"));
  EXPECT_EQ(boxPart(s, 13), inBox("  Overflows  1 (50 bytes lost)"));
}

// The five rows of a call follow the thirteen common ones, so they stand on rows 14 to 18 and the
// bottom edge moves to 19.
TEST(LineHealth, TheNetworkModemShowsItsCall) {
  // Without a remote address the protocol reads "-", even with the telnet flag set. An address too
  // long for the 25 columns loses its front: three dots and its last 22 characters, so the port
  // stays readable.
  struct Case {
    const char* name;
    NetworkCallHealth call;
    std::vector<std::string> rows;  // from "Modem" on
  } cases[] = {
      {"telnet on line",
       {"on line", "127.0.0.1:2323", true, "BINARY SGA", "BINARY SGA ECHO", {}},
       {"  Modem      on line", "  Remote     127.0.0.1:2323", "  Protocol   telnet",
        "  We do      BINARY SGA", "  Host does  BINARY SGA ECHO"}},
      {"raw, held",
       {"call held", "[::1]:7000", false, "", "", {}},
       {"  Modem      call held", "  Remote     [::1]:7000", "  Protocol   raw TCP",
        "  We do      -", "  Host does  -"}},
      {"no call",
       {"command mode", "", true, "", "", {}},
       {"  Modem      command mode", "  Remote     none", "  Protocol   -", "  We do      -",
        "  Host does  -"}},
      {"a long address keeps its end",
       {"on line", "[2001:db8:85a3:1234:5678:8a2e:370:7334]:23", true, "none", "none", {}},
       {"  Modem      on line", "  Remote     ...5678:8a2e:370:7334]:23", "  Protocol   telnet",
        "  We do      none", "  Host does  none"}},
  };
  for (const Case& c : cases) {
    Scenario s;
    s.line.reportedHealth.device = "network modem";
    s.line.reportedHealth.call = c.call;
    s.startTerminal();
    s.press(5, key::altH);
    s.run();
    EXPECT_EQ(boxPart(s, 3), inBox("  Device     network modem")) << c.name;
    // No error counts were reported, which must read differently from a count of 0.
    EXPECT_EQ(boxPart(s, 7), inBox("  Overrun    n/a")) << c.name;
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(boxPart(s, 14 + static_cast<int>(i)), inBox(c.rows[i])) << c.name;
    EXPECT_EQ(boxPart(s, 19), bottomEdge) << c.name;
  }
}

// The modem lines where the device has them; a call to a remote serial port says so, and
// its server's counts and lines stand in the driver's rows.
TEST(LineHealth, ModemLinesAndARemoteSerialPort) {
  Scenario tty;
  tty.line.reportedHealth.device = "/dev/ttyUSB0";
  // In the order CTS, DSR, DCD, RI. The state adds one row at 14 and pushes the bottom edge to 15.
  tty.line.reportedHealth.lines = ModemLineState{true, false, true, false};
  tty.startTerminal();
  tty.press(5, key::altH);
  tty.run();
  EXPECT_EQ(boxPart(tty, 14), inBox("  Lines      CTS 1 DSR 0 DCD 1 RI 0"));
  EXPECT_EQ(boxPart(tty, 15), bottomEdge);

  Scenario remote;
  // A reference, so that the settings below reach the fake line itself and not a copy.
  DeviceHealth& h = remote.line.reportedHealth;
  h.device = "network modem";
  h.errors = LineErrorCounts{0, 0, 2, 1};
  h.lines = ModemLineState{false, false, false, true};
  // The remote port's part changes the protocol's name and adds the "Port" row. With the modem
  // lines on 14, the call takes 15 to 19, the port 20 and the edge 21.
  h.call = NetworkCallHealth{"on line", "127.0.0.1:2000", true, "BINARY COM-PORT", "BINARY",
                             RemotePortHealth{true, {}, {}}};
  remote.startTerminal();
  remote.press(5, key::altH);
  remote.run();
  EXPECT_EQ(boxPart(remote, 9), inBox("  Parity     2"));
  EXPECT_EQ(boxPart(remote, 10), inBox("  Breaks     1"));
  EXPECT_EQ(boxPart(remote, 14), inBox("  Lines      CTS 0 DSR 0 DCD 0 RI 1"));
  EXPECT_EQ(boxPart(remote, 17), inBox("  Protocol   RFC 2217 serial port"));
  EXPECT_EQ(boxPart(remote, 20), inBox("  Port       format sent"));
  EXPECT_EQ(boxPart(remote, 21), bottomEdge);
}

// The box shrinks to four rows: the line's settings are still shown, but the counts are left out.
TEST(LineHealth, ALineThatDidNotOpenSaysSo) {
  Scenario s;
  s.startTerminal();
  // A line whose reopen failed, its rollback too, stays closed.
  s.at(3, [&] { closeSerialLine(s.program); });
  s.press(5, key::altH);
  s.run();
  EXPECT_EQ(boxPart(s, 2), inBox("  Line       COM1:300,E,7,1,CS,DS"));
  EXPECT_EQ(boxPart(s, 3), inBox("  Device     not open"));
  EXPECT_EQ(boxPart(s, 4), bottomEdge);
}

TEST(LineHealth, ADeviceStateFollowsItsName) {
  Scenario s;
  s.line.reportedHealth.device = "/dev/serial/by-id/usb-Maker_Serial_Adapter_0042-if00";
  s.line.reportedHealth.state = "hung up";
  s.startTerminal();
  s.press(5, key::altH);
  s.run();
  // Name and state share the 25 columns. The state is kept whole with its 10 characters, blank and
  // brackets included, so the name gets 15: three dots and its last 12.
  EXPECT_EQ(boxPart(s, 3), inBox("  Device     ...er_0042-if00 (hung up)"));
}

// Each control code is shown as the character 64 places higher: 0C as L, 0D as M, 1B as [. Carried
// out instead, the form feed and the carriage return would move the cursor in the middle of the
// drawing.
TEST(LineHealth, ControlCodesInADeviceNameAreGlyphsThatMoveNothing) {
  Scenario s;
  s.line.reportedHealth.device = "/dev/tty\x0c\r\x1b";
  s.startTerminal();
  s.press(5, key::altH);
  s.run();
  EXPECT_EQ(boxPart(s, 3), inBox("  Device     /dev/ttyLM["));
  // Only the edge and the label are compared, 13 characters; finding them on row 4 shows that the
  // name above did not shift the rows.
  EXPECT_EQ(boxPart(s, 4).substr(0, 13), "\xb3  Open since");
  EXPECT_EQ(s.row(25), " " + std::string(helpText));
}

}  // namespace
}  // namespace telvaro::test

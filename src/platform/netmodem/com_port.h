// The serial port on a remote machine (RFC 2217, the telnet COM-PORT-OPTION), without
// any I/O: the subnegotiations that put a line format and the port's control lines in
// force there, and what the port's server tells of its line and modem state.
//
// Client to server: SET-BAUDRATE (any integer, four bytes in network order), SET-DATASIZE,
// SET-PARITY, SET-STOPSIZE, SET-CONTROL (flow control, break, DTR, RTS), and the masks of
// the line and modem states to be notified. Server to client: the same commands plus 100
// as answers, and NOTIFY-LINESTATE and NOTIFY-MODEMSTATE.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace telvaro {

namespace comPort {
inline constexpr std::uint8_t option = 44;
inline constexpr std::uint8_t setBaudRate = 1, setDataSize = 2, setParity = 3, setStopSize = 4,
                              setControl = 5, notifyLineState = 6, notifyModemState = 7,
                              setLineStateMask = 10, setModemStateMask = 11, serverOffset = 100;
// SET-CONTROL values.
inline constexpr std::uint8_t noFlowControl = 1, breakOn = 5, breakOff = 6, dtrOn = 8, dtrOff = 9,
                              rtsOn = 11, rtsOff = 12;
// NOTIFY-LINESTATE bits.
inline constexpr std::uint8_t breakDetected = 0x10, framingError = 0x08, parityError = 0x04,
                              overrunError = 0x02;
// NOTIFY-MODEMSTATE bits.
inline constexpr std::uint8_t carrierDetect = 0x80, ringIndicator = 0x40, dataSetReady = 0x20,
                              clearToSend = 0x10;
}  // namespace comPort

// One COM-PORT-OPTION command with its value, framed and escaped, appended to `out`.
void comPortCommand(std::uint8_t command, std::string_view value, std::string& out);
// SET-CONTROL with one value.
void comPortControl(std::uint8_t value, std::string& out);
// The whole format for the remote port: speed, data size (4 data bits go as 5, as on a
// host tty), parity, stop bits, no flow control of the port's own (XON/XOFF is the
// program's, passed as data), DTR up and RTS as the format says.
void comPortFormat(const LineFormat& format, std::string& out);
// Asks for notices of every modem line and of the line's errors and breaks.
void comPortNotices(std::string& out);

// The remote port as its server told it, since the call came up.
struct RemotePortState {
  bool comPort = false;               // the server took COM-PORT-OPTION
  std::optional<std::uint8_t> modem;  // the last NOTIFY-MODEMSTATE; none before one
  LineErrorCounts errors;             // notified line errors and breaks
  std::optional<int> baud;            // the speed the server last said it set
};

// What one notice from the server changed. `lineError`: an overrun or framing error, or a
// parity error (counted always, a line error only when the line checks parity).
struct ComPortNotice {
  bool lineError = false;
  bool parityError = false;
  bool modemChanged = false;
};
ComPortNotice noteComPortReply(RemotePortState& state, std::string_view payload);

// The lines of a NOTIFY-MODEMSTATE value.
ModemLineState modemLinesOf(std::uint8_t state);

}  // namespace telvaro

/*
 * Turns line settings into Telnet COM port subnegotiations and reads the remote side's replies
 * into a RemotePortState. Outgoing commands all pass through comPortCommand and collect in the
 * caller's string, while replies are recognised by a command number raised by serverOffset.
 */
#include "platform/netmodem/com_port.h"

#include <array>

#include "platform/netmodem/telnet_codec.h"

namespace telvaro {

namespace {

struct ParityCode {
  char letter;
  std::uint8_t code;
};
constexpr std::array<ParityCode, 5> parityCodes = {
    {{'N', 1}, {'O', 2}, {'E', 3}, {'M', 4}, {'S', 5}}};

std::string oneByte(std::uint8_t value) {
  return std::string(1, static_cast<char>(value));
}

}  // namespace

void comPortCommand(std::uint8_t command, std::string_view value, std::string& out) {
  std::string payload = oneByte(command);
  payload += value;
  TelnetCodec::subnegotiate(comPort::option, payload, out);
}

void comPortControl(std::uint8_t value, std::string& out) {
  comPortCommand(comPort::setControl, oneByte(value), out);
}

void comPortFormat(const LineFormat& format, std::string& out) {
  const auto baud = static_cast<std::uint32_t>(format.baud);
  std::string speed;
  // High byte first: 9600 is 0x2580 and goes out as 00 00 25 80.
  for (int shift = 24; shift >= 0; shift -= 8) speed += static_cast<char>((baud >> shift) & 0xFF);
  comPortCommand(comPort::setBaudRate, speed, out);
  comPortCommand(comPort::setDataSize,
                 oneByte(static_cast<std::uint8_t>(std::max(format.dataBits, 5))), out);
  // A letter missing from the table keeps 1, the code for 'N'.
  std::uint8_t parity = 1;
  for (const ParityCode& p : parityCodes)
    if (p.letter == format.parity) parity = p.code;
  comPortCommand(comPort::setParity, oneByte(parity), out);
  comPortCommand(comPort::setStopSize, oneByte(format.stopBits == 2 ? 2 : 1), out);
  comPortControl(comPort::noFlowControl, out);
  comPortControl(comPort::dtrOn, out);
  comPortControl(format.raiseRts ? comPort::rtsOn : comPort::rtsOff, out);
}

void comPortNotices(std::string& out) {
  using namespace comPort;
  // All eight bits set: no modem state bit is masked out.
  comPortCommand(setModemStateMask, oneByte(0xFF), out);
  comPortCommand(setLineStateMask,
                 oneByte(breakDetected | framingError | parityError | overrunError), out);
}

ComPortNotice noteComPortReply(RemotePortState& state, std::string_view payload) {
  ComPortNotice notice;
  // A reply needs its command byte and at least one value byte; a shorter one changes nothing.
  if (payload.size() < 2) return notice;
  const auto command = static_cast<std::uint8_t>(payload[0]);
  const auto value = static_cast<std::uint8_t>(payload[1]);
  using namespace comPort;
  if (command == serverOffset + notifyModemState) {
    // Compared before the new value is stored, so a repeated state reports no change.
    notice.modemChanged = state.modem != value;
    state.modem = value;
  } else if (command == serverOffset + notifyLineState) {
    // One byte may carry several errors, and each adds to its own count. A break is counted but
    // sets neither notice flag.
    LineErrorCounts& e = state.errors;
    if (value & overrunError) ++e.overrun;
    if (value & framingError) ++e.framing;
    if (value & parityError) ++e.parity;
    if (value & breakDetected) ++e.breaks;
    notice.lineError = (value & (overrunError | framingError)) != 0;
    notice.parityError = (value & parityError) != 0;
  } else if (command == serverOffset + setBaudRate && payload.size() == 5) {
    std::uint32_t baud = 0;
    // Rebuilds the number from its high byte down: 00 00 25 80 gives 0x25, then 0x2580, which is
    // 9600.
    for (std::size_t i = 1; i < 5; ++i) baud = baud << 8 | static_cast<std::uint8_t>(payload[i]);
    state.baud = static_cast<int>(baud);
  }
  return notice;
}

ModemLineState modemLinesOf(std::uint8_t state) {
  using namespace comPort;
  // The values go by position, so their order must follow ModemLineState.
  return {(state & clearToSend) != 0, (state & dataSetReady) != 0, (state & carrierDetect) != 0,
          (state & ringIndicator) != 0};
}

}  // namespace telvaro

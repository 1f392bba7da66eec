// The one serial channel: the open string, the receive queue and its queries, sending
// with the handshake waits, XON/XOFF toward the remote, the modem set-up, the break and
// the transmitter-idle wait. The device underneath (a host tty, the network modem, a
// test fake) comes from the platform's SerialPorts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/receive_queue.h"

namespace telvaro {

struct Program;
struct LineParameters;

// An open string taken apart: "COM1:300,E,7,1,CS,DS".
struct OpenSpec {
  std::string device;  // "COM1:" or "COM2:"
  LineFormat format;
  int clearToSendMs = 1000;  // 0: not checked
  int dataSetReadyMs = 1000;
  int carrierDetectMs = 0;
  bool lineFeedAfterCr = false;
  bool operator==(const OpenSpec&) const = default;
};

// Failure 64 for anything outside the grammar.
OpenSpec parseOpenString(std::string_view openString);

// "F 0" to "F 4" from data bits and parity.
std::string dataFormatCommand(const LineParameters& line);

struct SerialLine {
  ReceiveQueue queue;
  std::unique_ptr<SerialDevice> device;  // null while closed
  OpenSpec inForce;                      // the open string the line was opened with
  std::uint8_t lineControl = 0;          // the emulated line control register
  bool isOpen() const { return device != nullptr; }
};

void openSerialLine(Program& p);
void closeSerialLine(Program& p);
bool receiveEmpty(Program& p);
int receiveCount(Program& p);  // 0 to 255
int receiveFree(Program& p);
std::string receiveRead(Program& p, int n);    // failures 69, 57
void send(Program& p, std::string_view text);  // failure 24
void sendModemSetup(Program& p);
void reconfigureLine(Program& p);
void sendXoff(Program& p);
void sendXonIfIdle(Program& p);
void sendBreak(Program& p);

void waitTransmitterIdle(Program& p);

// The two controller registers, by I/O address (0x3FB/0x2FB line control,
// 0x3FD/0x2FD line status).
std::uint8_t portIn(Program& p, std::uint16_t address);
void portOut(Program& p, std::uint16_t address, std::uint8_t value);

}  // namespace telvaro

// The built-in network modem: a SerialDevice that behaves like a modem taking text commands
// on its serial line, but dials hosts on the network. "ATDT host[:port]" opens a telnet
// connection, "ATDP host[:port]" a raw TCP one (port 23 when none is given).
//
// Modes: command mode after open, after a hang-up and after the escape; on line while a
// connection carries data; dialing in between. Results ("OK", "CONNECTED", "NO CARRIER",
// "BUSY", "NO ANSWER", "ERROR") arrive framed by CR LF in the receive queue, like the echo
// and the remote's data.
//
// One thread of the device's own does all network work in a poll loop; name resolution runs
// in a short-lived helper thread. write() only queues bytes and wakes that thread, so the
// program's thread never waits for the network. Received data is read from the socket only
// while the receive queue has room, so TCP's own flow control holds the remote back and no
// received data is lost; the XON/XOFF the program sends are data for the remote as on any
// line.
//
// Signals: clear-to-send and data-set-ready are always up; carrier detect is up exactly
// while a connection exists. Dropping DTR (close) hangs up. The break is telnet's BREAK on
// a telnet connection and nothing on raw TCP. The modem never listens for connections and
// never hands a dial string to a shell.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace telvaro {

struct NetworkModemOptions {
  double guardSeconds = 1.0;      // silence before and after "+++"
  double noAnswerSeconds = 30.0;  // a dial that does not connect by then: NO ANSWER
};

std::unique_ptr<SerialDevice> makeNetworkModem(NetworkModemOptions options = {});

}  // namespace telvaro

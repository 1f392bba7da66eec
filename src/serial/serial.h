// The one serial channel: the open string, the receive queue and its queries, sending
// with the handshake waits, XON/XOFF toward the remote, the modem set-up, the break and
// the transmitter-idle wait, the line switch with rollback, and the timed reads of the
// transfers. The device underneath (a host tty, the network modem, a test fake) comes
// from the platform's SerialPorts.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/receive_queue.h"
#include "program/serial_line.h"
#include "program/settings_state.h"

namespace telvaro {

struct Program;

// The speeds an open string may name: the reference machine's, then the higher ones of
// today's adapters (a device that cannot run one refuses it when the line is opened).
inline constexpr std::array<int, 15> lineSpeeds = {
    75, 110, 150, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};

// Failure 64 for anything outside the grammar.
ParsedOpenString parseOpenString(std::string_view openString);

// "F 0" to "F 4" from data bits and parity.
std::string dataFormatCommand(const LineParameters& line);

void openSerialLine(Program& p);
void closeSerialLine(Program& p);
bool receiveEmpty(Program& p);
// Characters, or an overflow or a line error to report, are waiting: a receive step has
// something to do.
bool receiveWaiting(Program& p);
// Takes what the device holds into the queue now (a tty is otherwise read by the
// program's wait). Never waits.
void receiveArrived(Program& p);
// What became of the line's tty since the last look; `away` and `changedAt` follow it.
// A tty that came back wants the modem set-up, as after every open.
PresenceChange takeLineChange(Program& p);
int receiveCount(Program& p);  // 0 to 255
int receiveFree(Program& p);
std::string receiveRead(Program& p, int n);  // failures 69, 57
// Text for the line: with the open string's "LF" option a line feed follows every
// carriage return. Failure 24.
void send(Program& p, std::string_view text);
// The bytes exactly as given, whatever the "LF" option says: a file sent as binary, and
// every byte of XMODEM. Never waits for the line: the device holds what it cannot pass
// on yet. Failure 24 for a line that is away, and for one whose output has stood still
// too long (`outputWait`).
void sendRaw(Program& p, std::string_view bytes);
void sendModemSetup(Program& p);
void reconfigureLine(Program& p);
// Puts new line parameters in force through reconfigureLine. When the line refuses them
// (any failure of the set-up, the open or the new set-up) the parameters of the line that
// was open (its last open that succeeded) come back in `current` and `openString`, the
// line is reopened with them and their set-up sent, and then the failure goes on to the caller's
// trap rule: a refused set never leaves the line closed. (Should the old line fail to come back
// too, the original failure is still the one reported.)
void switchLine(Program& p, const LineParameters& line, const std::string& openString);
void sendXoff(Program& p);
void sendXonIfIdle(Program& p);
// Holds the line in the break state for 3 ticks.
void sendBreak(Program& p);
// Waits until every byte handed to the line has left the transmitter: at most as long as
// the line needs for what was handed to it since it was last seen empty, and two seconds
// more; then failure 24.
void waitTransmitterIdle(Program& p);

// How the line's output stands against `ahead` bytes: caught up when at most that many
// handed to it have not left yet (also when its device cannot tell). Otherwise a wait may
// last `millis`, the time the excess needs at the line's speed, or until `watch` says the
// device's output went down, whichever comes first; then the caller looks again. A backlog
// that stays as it is for the time the bytes on their way need at the line's speed (all of
// the backlog, and everything handed to the line that it cannot have carried yet) and two
// seconds more is a line that does not take what it was given: failure 24.
struct OutputWait {
  bool caughtUp = true;
  int millis = -1;
  OutputWatch watch;
};
OutputWait outputWait(Program& p, std::size_t ahead);
// For the terminal at rest while the device holds output the line has not taken (a key
// sent to a line that is stuck): failure 24 once that output has stood still past its
// bound, as `outputWait` judges it, and only once; sends after it fail at once while it
// stays so. Otherwise the milliseconds a wait may last before the next look; -1: none due.
int checkHeldOutput(Program& p);

// --- timed reads of the transfers, on the program clock ---

// Everything waiting (at most 255 characters), waiting for the first byte up to 73 pauses
// of 0.2 tick; ends as soon as a byte is there. Empty when nothing came. Failures 69, 57.
std::string readChunk(Program& p);
// Discards everything waiting now, without waiting, and the errors reported with it.
void purgeLine(Program& p);
// Everything waiting now (what the tty holds taken in first), without waiting: at most
// what the queue held at the call, so a remote that keeps sending cannot keep it reading.
// Failures 69, 57.
std::string readWaiting(Program& p);
// Notes the free space of the receive queue, pauses 5 ticks, and tells whether it is
// unchanged (the line is quiet; a full queue counts as quiet too).
bool waitForQuiet(Program& p);
// Waits until a byte is waiting or the clock reaches `deadline` (ticks); true when a byte
// is waiting. The one wait on the line of the timed reads. A key waiting wakes it too:
// `takeKeys`, when given, is called at each wake-up and takes them, so that the wait
// blocks again; without it the wait goes on polling until the deadline.
bool waitForLine(Program& p, double deadline, const std::function<void()>& takeKeys = {});

// A timer on the time of day in whole seconds, as the transfers count their 10-second
// waits: elapsed time counts on across the turn of an hour and of midnight.
struct SecondsTimer {
  int startSecond = 0;  // second of the day when started
};
// The time of day in whole seconds since midnight, which these timers count by.
int secondOfDay(Program& p);
SecondsTimer startTimer(Program& p);
int secondsElapsed(Program& p, const SecondsTimer& timer);
bool timerExpired(Program& p, const SecondsTimer& timer, int seconds = 10);

}  // namespace telvaro

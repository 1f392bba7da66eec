// The timed reads of the transfers. Every wait for the line goes through waitForLine,
// which ends as soon as a byte is waiting: the pause lengths of the transfers bound a
// wait, they are never slept between looks.
#include <algorithm>
#include <cmath>

#include "program/program.h"
#include "serial/serial.h"

namespace telvaro {

namespace {

constexpr double readChunkPause = 0.2;  // ticks
constexpr int readChunkPauses = 73;
constexpr double quietTicks = 5;
constexpr int secondsPerDay = 24 * 60 * 60;

}  // namespace

int secondOfDay(Program& p) {
  const std::tm now = p.os.clock.localTime();
  return (now.tm_hour * 60 + now.tm_min) * 60 + now.tm_sec;
}

bool waitForLine(Program& p, double deadline, const std::function<void()>& takeKeys) {
  for (;;) {
    if (!receiveEmpty(p)) return true;
    const double left = deadline - p.os.clock.ticks();
    if (left <= 0) return false;
    // Bytes that arrive after the look above wake the wait: the fd is cleared first.
    p.line.queue.drainWake();
    if (!receiveEmpty(p)) return true;
    const int millis = static_cast<int>(std::ceil(left / ticksPerSecond * 1000));
    p.os.clock.idle(&p.line.queue, std::max(millis, 1));
    if (takeKeys) takeKeys();
  }
}

std::string readChunk(Program& p) {
  const double deadline = p.os.clock.ticks() + readChunkPause * readChunkPauses;
  if (!waitForLine(p, deadline)) return {};
  return receiveRead(p, receiveCount(p));
}

void purgeLine(Program& p) {
  // What a tty holds counts as waiting too; a few queues' worth is the most taken at once.
  for (int round = 0; round < 4; ++round) {
    receiveArrived(p);
    const std::size_t waiting = p.line.queue.size();
    p.line.queue.take(waiting);
    if (waiting < ReceiveQueue::capacity) break;
  }
  p.line.queue.takeOverflow();
  p.line.queue.takeLineError();
}

std::string readWaiting(Program& p) {
  receiveArrived(p);
  const std::size_t waiting = p.line.queue.size();
  // In reads of at most 255, as the queue reports what waits; the first one reports an
  // overflow or a line error even when nothing waits.
  auto piece = [&](std::size_t taken) {
    return receiveRead(p, static_cast<int>(std::min<std::size_t>(waiting - taken, 255)));
  };
  std::string text = piece(0);
  while (text.size() < waiting) {
    const std::string more = piece(text.size());
    if (more.empty()) break;
    text += more;
  }
  return text;
}

bool waitForQuiet(Program& p) {
  receiveArrived(p);
  const int before = receiveFree(p);
  p.os.clock.pause(quietTicks);
  receiveArrived(p);  // a tty is read by the program: what came during the pause
  return receiveFree(p) == before;
}

SecondsTimer startTimer(Program& p) {
  return SecondsTimer{secondOfDay(p)};
}

int secondsElapsed(Program& p, const SecondsTimer& timer) {
  return (secondOfDay(p) - timer.startSecond + secondsPerDay) % secondsPerDay;
}

bool timerExpired(Program& p, const SecondsTimer& timer, int seconds) {
  return secondsElapsed(p, timer) >= seconds;
}

}  // namespace telvaro

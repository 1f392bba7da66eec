/*
 * Turns the program's bytes into modem commands or call data, and the remote's bytes into
 * receive-queue data. `input` goes by `mode_`: command bytes build a line that may dial or hang
 * up, on-line bytes pass the escape guard to the remote. Outgoing data gathers in the connection's
 * `out` and leaves through `flush`; incoming data arrives through `receive`. One pass is
 * `prepare`, a poll, then `service` on the same list, which ends with the timers. A lost call
 * destroys `connection_` inside `flush` or `receive`, so code that continues after either must
 * test it again.
 */
#include "platform/netmodem/modem_engine.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/failure.h"

namespace telvaro {

namespace {

// While the receive queue is full the socket is left unread; look again this often.
constexpr double queueFullRecheck = 0.02;

// "host:port", with brackets around an IPv6 address.
std::string hostAndPort(const std::string& host, int port) {
  // A colon in the host can only mean IPv6 here; "::1" with port 23 becomes "[::1]:23", so the
  // port stays distinct.
  const bool six = host.find(':') != std::string::npos;
  return (six ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Gives "?" when the socket has no peer to name, for instance after a reset, so that `health` can
// still report the call.
std::string peerAddress(int socket) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return "?";
  char text[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET6) {
    const auto& six = reinterpret_cast<const sockaddr_in6&>(storage);
    ::inet_ntop(AF_INET6, &six.sin6_addr, text, sizeof text);
    return hostAndPort(text, ntohs(six.sin6_port));
  }
  const auto& four = reinterpret_cast<const sockaddr_in&>(storage);
  ::inet_ntop(AF_INET, &four.sin_addr, text, sizeof text);
  return hostAndPort(text, ntohs(four.sin_port));
}

// The options enabled on one side, by their usual short names; "none" without any.
template <class Enabled>
std::string optionNames(Enabled enabled) {
  struct Name {
    std::uint8_t option;
    const char* name;
  };
  static constexpr Name names[] = {
      {telnet::binary, "BINARY"},       {telnet::echo, "ECHO"},
      {telnet::suppressGoAhead, "SGA"}, {telnet::terminalType, "TTYPE"},
      {telnet::windowSize, "NAWS"},     {comPort::option, "COM-PORT"}};
  std::string list;
  // An int counter, since a std::uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int option = 0; option < 256; ++option) {
    if (!enabled(static_cast<std::uint8_t>(option))) continue;
    // An option missing from the table keeps its number: 39 shows as "OPT 39".
    std::string name = "OPT " + std::to_string(option);
    for (const Name& n : names)
      if (n.option == option) name = n.name;
    list += (list.empty() ? "" : " ") + name;
  }
  return list.empty() ? "none" : list;
}

}  // namespace

TelnetPolicy modemPolicy() {
  using namespace telnet;
  return TelnetPolicy::of({binary, suppressGoAhead}, {binary, suppressGoAhead, echo});
}

TelnetPolicy comPortPolicy() {
  using namespace telnet;
  TelnetPolicy policy =
      TelnetPolicy::of({binary, suppressGoAhead, comPort::option}, {binary, suppressGoAhead, echo});
  // Makes the codec keep this option's subnegotiations, which `takeComPortReplies` then picks up.
  policy.collect[comPort::option] = true;
  return policy;
}

// The count is a snapshot, used by `outgoingBytes` and `watchOutput` until the next call. Without
// a connection, or when the query fails, it is 0.
void ModemEngine::measureOutput() {
  int unsent = 0;
  if (!connection_ || ::ioctl(connection_->socket.get(), SIOCOUTQNSD, &unsent) != 0) unsent = 0;
  unsent_ = static_cast<std::size_t>(std::max(unsent, 0));
}

// Bytes sent but not yet acknowledged have left: they are on the wire, as on a serial
// line, and a long path would make every record wait a round trip for them. Bytes the
// socket could not send yet (the remote's window is shut) have not; for them the socket
// has no sign of its own while they go, so a low-water mark makes its writability one:
// with it the socket is writable only once at most `level` bytes are unsent.
void ModemEngine::watchOutput(std::optional<std::size_t> level) {
  watched_ = level;
  // Linux calls the socket writable while twice the unsent bytes are below the mark, hence 2 *
  // level + 2. With level 10 the mark is 22: 10 unsent bytes give 20 and wake the poll, 11 give 22
  // and do not.
  const bool wanted = level && connection_ && unsent_ > *level;
  if (wanted == lowWater_) return;
  // 0: back to the system's own mark.
  const int mark = wanted ? static_cast<int>(2 * *level + 2) : 0;
  ::setsockopt(connection_->socket.get(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &mark, sizeof mark);
  lowWater_ = wanted;
}

void ModemEngine::result(std::string_view text) {
  std::string framed = "\r\n";
  framed += text;
  framed += "\r\n";
  queue_.push(framed);
}

// Bytes are cut to the line's data bits before anything else sees them. One call may cross modes:
// after "ATO\r" the rest of the same buffer goes to the remote.
void ModemEngine::input(std::string_view bytes, double now) {
  std::string masked(bytes);
  for (char& c : masked) c = static_cast<char>(static_cast<std::uint8_t>(c) & mask_);
  for (std::size_t i = 0; i < masked.size();) {
    if (mode_ == Mode::Online) {
      std::string plain;
      guard_.feed(std::string_view(masked).substr(i), now, plain);
      toRemote(plain);
      return;
    }
    char byte = masked[i++];
    // The line feed or NUL that may follow the dial command's carriage return must not abort the
    // dial it has just started.
    if (mode_ == Mode::Command) {
      commandByte(byte, now);
    } else if (byte != '\n' && byte != '\0') {
      endDial(modemResult::noCarrier);  // any key aborts a dial, as on a telephone modem
    }
  }
}

void ModemEngine::commandByte(char byte, double now) {
  std::string echo;
  auto line = editor_.feed(byte, echo);
  // The echo is queued before the line runs, so it precedes the answer, and the carriage return of
  // "ATE0" is still echoed.
  if (echo_) queue_.push(echo);
  if (line) executeLine(*line, now);
}

void ModemEngine::executeLine(const CommandLineEditor::Finished& line, double now) {
  if (line.overlong) return result(modemResult::error);
  if (line.text.find_first_not_of(' ') == std::string::npos) return;  // an empty line
  // The whole line is parsed before any of it runs: "ATE0X" answers with an error and leaves the
  // echo as it was. A bare "AT" parses to no commands and answers OK.
  auto commands = parseCommandLine(line.text);
  if (!commands) return result(modemResult::error);
  for (const ModemCommand& command : *commands)
    if (!run(command, now)) return;
  result(modemResult::ok);
}

// Carries out one command; false when it answered for the whole line (dial, on line).
bool ModemEngine::run(const ModemCommand& command, double now) {
  switch (command.verb) {
    case ModemVerb::Echo:
      echo_ = command.value == 1;
      return true;
    case ModemVerb::Reset:
      hangUp();
      echo_ = true;
      return true;
    case ModemVerb::Identify:
      result(modemIdentification);
      return true;
    case ModemVerb::HangUp:
      hangUp();
      return true;
    case ModemVerb::Format:
      return true;  // parity and word length mean nothing to TCP; data bits are the open's
    case ModemVerb::Online:
      if (connection_)
        goOnline(now);
      else
        result(modemResult::noCarrier);
      return false;
    case ModemVerb::Dial:
      startDial(command, now);
      return false;
  }
  return true;
}

void ModemEngine::startDial(const ModemCommand& command, double now) {
  DialParse parsed = parseDialString(command.dialString);
  if (parsed.outcome == DialParse::Outcome::Invalid) return result(modemResult::error);
  // Comes after the syntax check, so a malformed dial string leaves a held call up, while a
  // well-formed one drops it even if its host is unreachable.
  hangUp();
  if (parsed.outcome == DialParse::Outcome::Unreachable) return result(modemResult::noCarrier);
  dialer_ = std::make_unique<Dialer>(parsed.target.host, parsed.target.port);
  dialTelnet_ = command.telnet;
  dialComPort_ = command.comPort;
  dialTarget_ = hostAndPort(parsed.target.host, parsed.target.port);
  dialDeadline_ = now + options_.noAnswerSeconds;
  mode_ = Mode::Dialing;
  checkDial(now);  // a numeric address may have answered or failed at once
}

void ModemEngine::checkDial(double now) {
  using State = Dialer::State;
  switch (dialer_->state()) {
    case State::Connected: {
      // A fresh Connection: no bytes, options or port state of an earlier call carry over.
      connection_.emplace();
      connection_->socket = dialer_->take();
      connection_->telnet = dialTelnet_;
      if (dialComPort_) {
        // Every byte must pass as it is: BINARY both ways, and the port option asked for.
        using namespace telnet;
        Connection& c = *connection_;
        c.comPort = true;
        // The codec is replaced before any request is made, as the default policy has no port
        // option. The requests only gather in `out`; `prepare` then polls for POLLOUT and `flush`
        // sends them.
        c.codec = TelnetCodec(comPortPolicy());
        c.codec.requestUs(comPort::option, true, c.out);
        for (std::uint8_t option : {binary, suppressGoAhead}) {
          c.codec.requestUs(option, true, c.out);
          c.codec.requestHim(option, true, c.out);
        }
        comPortCall_ = true;
      }
      if (!terminal_.empty()) {
        std::string unused;  // the host asks: nothing is offered first
        connection_->codec.setTerminal(terminal_, false, unused);
      }
      // Keystrokes and short records go out at once instead of waiting for earlier bytes to be
      // acknowledged.
      int one = 1;
      ::setsockopt(connection_->socket.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      dialer_.reset();
      // Raised before `goOnline` queues the connect result, so that carrier is already up when the
      // program is told.
      carrier_ = true;
      goOnline(now);
      return;
    }
    case State::Refused:
      return endDial(modemResult::busy);
    case State::Failed:
      return endDial(modemResult::noCarrier);
    case State::Resolving:
    case State::Connecting:
      return;
  }
}

// Serves a key press, a failed dial and the time-out alike. The mode changes first, so bytes left
// in the same input are read as a new command line.
void ModemEngine::endDial(std::string_view text) {
  dialer_.reset();
  mode_ = Mode::Command;
  editor_.clear();
  result(text);
}

void ModemEngine::goOnline(double now) {
  mode_ = Mode::Online;
  guard_.reset(now);
  result(modemResult::connected);
}

// Queues no result; the caller answers. Bytes still in `out` are lost with the connection.
// `lowWater_` must be cleared, since the next socket starts without a mark.
void ModemEngine::hangUp() {
  connection_.reset();
  comPortCall_ = false;
  unsent_ = 0;
  lowWater_ = false;
  carrier_ = false;
  if (mode_ == Mode::Online) mode_ = Mode::Command;
}

// Also ends a call held in command mode; a half-typed command is dropped so that it cannot join
// what is typed after the result.
void ModemEngine::remoteGone() {
  hangUp();
  editor_.clear();
  result(modemResult::noCarrier);
}

void ModemEngine::toRemote(std::string_view plain) {
  if (plain.empty() || !connection_) return;
  if (connection_->telnet)
    connection_->codec.encode(plain, connection_->out);
  else
    connection_->out += plain;
  flush();
}

// The type is stored even without a call; `checkDial` gives it to the codec of the next one.
void ModemEngine::setTerminal(std::string_view type) {
  if (type == terminal_) return;
  terminal_ = type;
  if (!connection_ || !connection_->telnet) return;
  std::string reply;
  connection_->codec.setTerminal(terminal_, true, reply);
  connection_->out += reply;
  flush();
}

void ModemEngine::sendBreak() {
  if (!connection_ || !connection_->telnet) return;
  if (connection_->comPort) return control(LineControl::BreakOn, format_);
  // Added to `out` directly, because encoding would double the IAC byte and make it data. Telnet's
  // break has no end, unlike a remote port's, which lasts until BreakOff.
  connection_->out += static_cast<char>(telnet::iac);
  connection_->out += static_cast<char>(telnet::brk);
  flush();
}

void ModemEngine::control(LineControl what, const LineFormat& format) {
  if (what == LineControl::Format) {
    format_ = format;
    // Set on any call, since the mask works on the bytes here: 7 data bits give (1 << 7) - 1 =
    // 0x7F, 8 give 0xFF.
    mask_ = maskOf(format);
  }
  // Before the server took the option nothing goes; the format goes whole once it does.
  if (!connection_ || !connection_->comPort || !connection_->formatSent) return;
  std::string& out = connection_->out;
  using namespace comPort;
  switch (what) {
    case LineControl::BreakOn:
      comPortControl(breakOn, out);
      break;
    case LineControl::BreakOff:
      comPortControl(breakOff, out);
      break;
    case LineControl::DtrOn:
      comPortControl(dtrOn, out);
      break;
    case LineControl::DtrOff:
      comPortControl(dtrOff, out);
      break;
    case LineControl::RtsOn:
      comPortControl(rtsOn, out);
      break;
    case LineControl::RtsOff:
      comPortControl(rtsOff, out);
      break;
    case LineControl::Format:
      comPortFormat(format_, out);
      break;
  }
  flush();
}

// The server's answers and notices; its first DO COM-PORT-OPTION sends the format.
void ModemEngine::takeComPortReplies() {
  Connection& c = *connection_;
  // For the queue the value keeps its four level bits and drops the change bits, except 0x04: 0x84
  // becomes 0x80 with the ring bit added.
  for (const Subnegotiation& sub : c.codec.takeSubnegotiations()) {
    const ComPortNotice notice = noteComPortReply(c.port, sub.payload);
    if (notice.lineError || (notice.parityError && format_.checkParity)) queue_.flagLineError();
    // The same bits as the queue's; a trailing edge of RI counts as a ring.
    if (notice.modemChanged && watchLines_ && c.port.modem)
      queue_.noteModemLines(static_cast<std::uint8_t>(
          (*c.port.modem & 0xF0) | ((*c.port.modem & 0x04) ? modemLine::ringIndicator : 0)));
  }
  // Happens once in a call, and from then on `control` passes its commands through. The text is
  // only appended; `receive` flushes it.
  if (!c.formatSent && c.codec.usEnabled(comPort::option)) {
    c.formatSent = true;
    comPortFormat(format_, c.out);
    comPortNotices(c.out);
  }
}

void ModemEngine::flush() {
  std::string& out = connection_->out;
  while (!out.empty()) {
    // Neither blocks nor raises SIGPIPE when the remote has closed; the error then comes back as a
    // result.
    ssize_t n = retryEintr([&] {
      return ::send(connection_->socket.get(), out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    });
    // What is left stays in `out`, which makes `prepare` ask for POLLOUT and `service` flush
    // again.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // `remoteGone` destroys the connection and `out` with it, so nothing may touch either
    // afterwards.
    if (n <= 0) return remoteGone();
    out.erase(0, static_cast<std::size_t>(n));
  }
}

void ModemEngine::receive() {
  // Never more than the queue can take: what does not fit waits in the socket, and TCP
  // holds the remote back.
  char buffer[4096];
  std::size_t room = std::min(queue_.freeSpace(), sizeof buffer);
  if (room == 0) return;
  ssize_t n =
      retryEintr([&] { return ::recv(connection_->socket.get(), buffer, room, MSG_DONTWAIT); });
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  // Zero is the remote's orderly close, a negative value a broken connection; both end the call.
  if (n <= 0) return remoteGone();
  std::string data;
  std::string_view got(buffer, static_cast<std::size_t>(n));
  if (connection_->telnet) {
    std::string reply;
    connection_->codec.decode(got, data, reply);
    connection_->out += reply;
    if (connection_->comPort) takeComPortReplies();
  } else {
    data = got;
  }
  // Masking must follow decoding: with 7 data bits an IAC, 0xFF, would become 0x7F and telnet
  // commands would pass as data.
  for (char& c : data) c = static_cast<char>(static_cast<std::uint8_t>(c) & mask_);
  queue_.push(data);
  // Comes last, as it may end the call: the data received is then already queued ahead of the
  // no-carrier result.
  if (!connection_->out.empty()) flush();
}

int ModemEngine::prepare(std::vector<pollfd>& fds, double now) const {
  std::optional<double> deadline;
  auto soonest = [&](double t) { deadline = deadline ? std::min(*deadline, t) : t; };
  if (mode_ == Mode::Dialing) {
    if (dialer_->fd() >= 0) fds.push_back({dialer_->fd(), dialer_->events(), 0});
    soonest(dialDeadline_);
  }
  if (connection_) {
    // With the low-water mark set, POLLOUT is wanted even with nothing to send, as the wake-up
    // that says the unsent bytes have drained.
    short events = connection_->out.empty() && !lowWater_ ? 0 : POLLOUT;
    bool room = queue_.freeSpace() > 0;
    if (mode_ != Mode::Online)
      events |= POLLRDHUP;  // data waits for ATO; a hang-up does not
    else if (room)
      events |= POLLIN | POLLRDHUP;
    else
      soonest(now + queueFullRecheck);
    // A socket with no events is left out altogether, because poll reports hang-ups unasked and
    // would wake the thread at once while the queue is full.
    if (events) fds.push_back({connection_->socket.get(), events, 0});
  }
  if (mode_ == Mode::Online && guard_.deadline()) soonest(*guard_.deadline());
  if (!deadline) return -1;
  // Rounded up so that poll does not wake just short of the deadline: 20.3 ms becomes 21. A
  // deadline already past gives 0, and a long wait is cut to a minute.
  double millis = std::ceil((*deadline - now) * 1000.0);
  return static_cast<int>(std::clamp(millis, 0.0, 60000.0));
}

void ModemEngine::service(const std::vector<pollfd>& fds, double now) {
  for (const pollfd& p : fds) {
    if (p.revents == 0) continue;
    // The list dates from before the poll, so each descriptor is matched against what the engine
    // holds now.
    if (mode_ == Mode::Dialing && dialer_ && p.fd == dialer_->fd()) {
      dialer_->advance();
      checkDial(now);
    } else if (connection_ && p.fd == connection_->socket.get()) {
      if (p.revents & POLLOUT) flush();
      if (!connection_) continue;
      // On line a hang-up also goes through `receive`, so that the last data is read before the
      // end of the stream ends the call.
      if (mode_ == Mode::Online && (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)))
        receive();
      else if (mode_ != Mode::Online && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
        remoteGone();
    }
  }
  // Runs after the sockets, so a dial that completes in the same pass as its deadline still
  // connects.
  timers(now);
}

NetworkCallHealth ModemEngine::health() const {
  NetworkCallHealth h;
  h.mode = mode_ == Mode::Dialing  ? "dialing"
           : mode_ == Mode::Online ? "on line"
           : connection_           ? "call held"
                                   : "command mode";
  if (mode_ == Mode::Dialing) {
    h.remote = dialTarget_;
    h.telnet = dialTelnet_;
  }
  // Options and port state are reported for a held call as well as for one on line.
  if (connection_ && connection_->comPort) {
    const RemotePortState& port = connection_->port;
    RemotePortHealth remote;
    remote.taken = connection_->formatSent;
    if (port.modem) remote.lines = modemLinesOf(*port.modem);
    remote.errors = port.errors;
    h.port = remote;
  }
  if (connection_) {
    h.remote = peerAddress(connection_->socket.get());
    h.telnet = connection_->telnet;
    if (h.telnet) {
      const TelnetCodec& codec = connection_->codec;
      h.ourOptions = optionNames([&](std::uint8_t o) { return codec.usEnabled(o); });
      h.hostOptions = optionNames([&](std::uint8_t o) { return codec.himEnabled(o); });
    }
  }
  return h;
}

void ModemEngine::timers(double now) {
  if (mode_ == Mode::Dialing && now >= dialDeadline_) endDial(modemResult::noAnswer);
  if (mode_ != Mode::Online) return;
  std::string plain;
  bool escaped = guard_.tick(now, plain);
  // Bytes the guard lets go are sent before the mode can change.
  toRemote(plain);
  // Sending may have lost the call, which has then been answered with no carrier; an OK must not
  // follow. Otherwise the connection stays up for ATO.
  if (escaped && mode_ == Mode::Online) {
    mode_ = Mode::Command;
    editor_.clear();
    result(modemResult::ok);
  }
}

}  // namespace telvaro

#include "platform/netmodem/net_modem.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/netmodem/net_command.h"
#include "platform/netmodem/net_dial.h"
#include "platform/netmodem/net_guard.h"
#include "platform/posix_fd.h"
#include "platform/netmodem/telnet_codec.h"

namespace telvaro {

namespace {

double secondsNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Bytes for the remote held by the modem before it stops taking more from the program.
constexpr std::size_t outgoingLimit = 64 * 1024;
// While the receive queue is full the socket is left unread; look again this often.
constexpr double queueFullRecheck = 0.02;

TelnetPolicy modemPolicy() {
  using namespace telnet;
  return TelnetPolicy::of({binary, suppressGoAhead}, {binary, suppressGoAhead, echo});
}

// "host:port", with brackets around an IPv6 address.
std::string hostAndPort(const std::string& host, int port) {
  const bool six = host.find(':') != std::string::npos;
  return (six ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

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
      {telnet::binary, "BINARY"}, {telnet::echo, "ECHO"}, {telnet::suppressGoAhead, "SGA"}};
  std::string list;
  for (int option = 0; option < 256; ++option) {
    if (!enabled(static_cast<std::uint8_t>(option))) continue;
    std::string name = "OPT " + std::to_string(option);
    for (const Name& n : names)
      if (n.option == option) name = n.name;
    list += (list.empty() ? "" : " ") + name;
  }
  return list.empty() ? "none" : list;
}

struct Connection {
  UniqueFd socket;
  bool telnet = true;
  TelnetCodec codec{modemPolicy()};
  std::string out;  // for the remote, escaped already
};

// The modem itself, run by the device's thread alone.
class ModemEngine {
 public:
  ModemEngine(const NetworkModemOptions& options, int dataBits, ReceiveQueue& queue, bool& echo,
              std::atomic<bool>& carrier)
      : options_(options),
        mask_(static_cast<std::uint8_t>((1u << dataBits) - 1)),
        queue_(queue),
        echo_(echo),
        carrier_(carrier),
        guard_(options.guardSeconds) {}

  void input(std::string_view bytes, double now);
  void sendBreak();
  bool acceptsInput() const { return !connection_ || connection_->out.size() < outgoingLimit; }
  bool outgoingPending() const {
    return (connection_ && !connection_->out.empty()) ||
           (mode_ == Mode::Online && guard_.holding());
  }
  // What the modem holds for the remote and what its socket has not sent yet, as measured
  // at the last `measureOutput` (the few pluses a guard may hold aside).
  std::size_t outgoingBytes() const { return connection_ ? connection_->out.size() + unsent_ : 0; }
  void measureOutput();
  // Someone waits for the outgoing bytes to go down to `level` (nullopt: nobody).
  void watchOutput(std::optional<std::size_t> level);
  // Adds what the engine waits on to `fds`; returns the poll time-out in milliseconds.
  int prepare(std::vector<pollfd>& fds, double now) const;
  void service(const std::vector<pollfd>& fds, double now);
  NetworkCallHealth health() const;

 private:
  enum class Mode { Command, Dialing, Online };

  void result(std::string_view text);
  void commandByte(char byte, double now);
  void executeLine(const CommandLineEditor::Finished& line, double now);
  bool run(const ModemCommand& command, double now);
  void startDial(const ModemCommand& command, double now);
  void checkDial(double now);
  void endDial(std::string_view text);
  void goOnline(double now);
  void hangUp();
  void remoteGone();
  void toRemote(std::string_view plain);
  void flush();
  void receive();
  void timers(double now);

  const NetworkModemOptions& options_;
  std::uint8_t mask_;  // the line's data bits
  ReceiveQueue& queue_;
  bool& echo_;  // kept by the device: a modem's settings outlive a hang-up
  std::atomic<bool>& carrier_;
  Mode mode_ = Mode::Command;
  CommandLineEditor editor_;
  EscapeGuard guard_;
  std::unique_ptr<Dialer> dialer_;
  bool dialTelnet_ = true;
  std::string dialTarget_;  // host:port of the dial under way
  double dialDeadline_ = 0;
  std::optional<Connection> connection_;
  std::size_t unsent_ = 0;  // in the socket, not yet sent: the remote's window is shut
  std::optional<std::size_t> watched_;
  bool lowWater_ = false;  // the socket's low-water mark for unsent bytes is set
};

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
  if (echo_) queue_.push(echo);
  if (line) executeLine(*line, now);
}

void ModemEngine::executeLine(const CommandLineEditor::Finished& line, double now) {
  if (line.overlong) return result(modemResult::error);
  if (line.text.find_first_not_of(' ') == std::string::npos) return;  // an empty line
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
  hangUp();
  if (parsed.outcome == DialParse::Outcome::Unreachable) return result(modemResult::noCarrier);
  dialer_ = std::make_unique<Dialer>(parsed.target.host, parsed.target.port);
  dialTelnet_ = command.telnet;
  dialTarget_ = hostAndPort(parsed.target.host, parsed.target.port);
  dialDeadline_ = now + options_.noAnswerSeconds;
  mode_ = Mode::Dialing;
  checkDial(now);  // a numeric address may have answered or failed at once
}

void ModemEngine::checkDial(double now) {
  using State = Dialer::State;
  switch (dialer_->state()) {
    case State::Connected: {
      connection_.emplace();
      connection_->socket = dialer_->take();
      connection_->telnet = dialTelnet_;
      int one = 1;
      ::setsockopt(connection_->socket.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      dialer_.reset();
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

void ModemEngine::hangUp() {
  connection_.reset();
  unsent_ = 0;
  lowWater_ = false;
  carrier_ = false;
  if (mode_ == Mode::Online) mode_ = Mode::Command;
}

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

void ModemEngine::sendBreak() {
  if (!connection_ || !connection_->telnet) return;
  connection_->out += static_cast<char>(telnet::iac);
  connection_->out += static_cast<char>(telnet::brk);
  flush();
}

void ModemEngine::flush() {
  std::string& out = connection_->out;
  while (!out.empty()) {
    ssize_t n = retryEintr([&] {
      return ::send(connection_->socket.get(), out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    });
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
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
  if (n <= 0) return remoteGone();
  std::string data;
  std::string_view got(buffer, static_cast<std::size_t>(n));
  if (connection_->telnet) {
    std::string reply;
    connection_->codec.decode(got, data, reply);
    connection_->out += reply;
  } else {
    data = got;
  }
  for (char& c : data) c = static_cast<char>(static_cast<std::uint8_t>(c) & mask_);
  queue_.push(data);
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
    short events = connection_->out.empty() && !lowWater_ ? 0 : POLLOUT;
    bool room = queue_.freeSpace() > 0;
    if (mode_ != Mode::Online)
      events |= POLLRDHUP;  // data waits for ATO; a hang-up does not
    else if (room)
      events |= POLLIN | POLLRDHUP;
    else
      soonest(now + queueFullRecheck);
    if (events) fds.push_back({connection_->socket.get(), events, 0});
  }
  if (mode_ == Mode::Online && guard_.deadline()) soonest(*guard_.deadline());
  if (!deadline) return -1;
  double millis = std::ceil((*deadline - now) * 1000.0);
  return static_cast<int>(std::clamp(millis, 0.0, 60000.0));
}

void ModemEngine::service(const std::vector<pollfd>& fds, double now) {
  for (const pollfd& p : fds) {
    if (p.revents == 0) continue;
    if (mode_ == Mode::Dialing && dialer_ && p.fd == dialer_->fd()) {
      dialer_->advance();
      checkDial(now);
    } else if (connection_ && p.fd == connection_->socket.get()) {
      if (p.revents & POLLOUT) flush();
      if (!connection_) continue;
      if (mode_ == Mode::Online && (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)))
        receive();
      else if (mode_ != Mode::Online && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
        remoteGone();
    }
  }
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
  toRemote(plain);
  if (escaped && mode_ == Mode::Online) {
    mode_ = Mode::Command;
    editor_.clear();
    result(modemResult::ok);
  }
}

// The device as the serial line sees it. The program's thread only queues bytes and reads
// flags; the modem's thread runs the engine. They meet behind one mutex.
class NetworkModem final : public SerialDevice {
 public:
  explicit NetworkModem(NetworkModemOptions options) : options_(options) {}
  ~NetworkModem() override { close(); }

  void open(const LineFormat& format, ReceiveQueue& queue) override;
  void close() override;
  void write(std::string_view bytes) override;
  ModemSignals signals() override { return {true, true, carrier_.load()}; }
  void setBreak(bool on) override;
  bool transmitterIdle() override;
  // What the program wrote that the modem has not taken yet, and what the modem and its
  // socket held for the remote at the thread's last turn.
  std::size_t pendingOutput() override;
  // A descriptor of the modem's own, readable once the thread has seen the pending output
  // at `level` or below.
  OutputWatch watchOutput(std::size_t level) override;
  // The call as the modem's thread sees it at its next turn.
  DeviceHealth health() override;

 private:
  // Bytes the program may have written ahead of the modem before a send waits.
  static constexpr std::size_t inboxLimit = 256 * 1024;

  void run();
  void wake();
  bool takeWork(std::string& bytes, std::optional<std::size_t>& breakAt);
  // After each turn of the thread, with the mutex held: what is pending, and the watch.
  void publishOutput();

  NetworkModemOptions options_;
  bool echo_ = true;
  std::atomic<bool> carrier_{false};
  std::unique_ptr<ModemEngine> engine_;
  UniqueFd wakeFd_;
  UniqueFd outputFd_;  // readable once the watched level was reached
  std::thread thread_;
  bool breakOn_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string inbox_;                   // written by the program, not yet taken by the modem
  bool pending_ = false;                // the modem holds bytes not yet handed to the network
  std::optional<std::size_t> breakAt_;  // where in the inbox the break was asked for
  bool stopping_ = false;
  bool stalled_ = false;       // the last send found no room for its whole wait
  std::uint64_t written_ = 0;  // bytes the program handed over since the open
  bool healthAsked_ = false;   // the modem's thread is to fill callHealth_
  NetworkCallHealth callHealth_;
  std::size_t outgoing_ = 0;                 // the engine's outgoingBytes at its last turn
  std::optional<std::size_t> watchedLevel_;  // the program waits for the output to reach it
};

void NetworkModem::open(const LineFormat& format, ReceiveQueue& queue) {
  if (format.dataBits < 4 || format.dataBits > 8) fail(code::badFileName, "open network modem");
  close();
  wakeFd_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  outputFd_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wakeFd_ || !outputFd_) fail(code::tooManyFiles, "open network modem");
  inbox_.clear();
  outgoing_ = 0;
  watchedLevel_.reset();
  pending_ = stopping_ = breakOn_ = stalled_ = healthAsked_ = false;
  written_ = 0;
  breakAt_.reset();
  engine_ = std::make_unique<ModemEngine>(options_, format.dataBits, queue, echo_, carrier_);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    engine_.reset();
    fail(code::tooManyFiles, "open network modem");
  }
}

void NetworkModem::close() {
  if (!thread_.joinable()) return;
  {
    // What was written goes out first, unless the network will not take it.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(2), [&] { return inbox_.empty() && !pending_; });
    stopping_ = true;
  }
  wake();
  thread_.join();
  engine_.reset();  // closes the connection: dropping DTR hangs up
  carrier_ = false;
  wakeFd_.reset();
  outputFd_.reset();
}

void NetworkModem::write(std::string_view bytes) {
  if (!thread_.joinable() || bytes.empty()) return;
  {
    // Once a send has given up, later ones do not wait again while there is still no
    // room: a host that takes nothing holds the program up once, not per key.
    std::unique_lock lock(mutex_);
    const auto wait = stalled_ ? std::chrono::milliseconds(0) : std::chrono::milliseconds(1000);
    stalled_ = !changed_.wait_for(lock, wait, [&] { return inbox_.size() < inboxLimit; });
    if (stalled_) fail(code::deviceTimeout, "send to network modem");
    inbox_ += bytes;
    written_ += bytes.size();
  }
  wake();
}

void NetworkModem::setBreak(bool on) {
  if (on && !breakOn_ && thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      if (!breakAt_) breakAt_ = inbox_.size();
    }
    wake();
  }
  breakOn_ = on;
}

bool NetworkModem::transmitterIdle() {
  std::lock_guard lock(mutex_);
  return inbox_.empty() && !pending_;
}

std::size_t NetworkModem::pendingOutput() {
  std::lock_guard lock(mutex_);
  return inbox_.size() + outgoing_;
}

OutputWatch NetworkModem::watchOutput(std::size_t level) {
  if (!thread_.joinable()) return {};
  {
    std::lock_guard lock(mutex_);
    // A sign left from an earlier watch would end this one's wait at once.
    std::uint64_t value;
    [[maybe_unused]] ssize_t r = ::read(outputFd_.get(), &value, sizeof value);
    watchedLevel_ = level;
  }
  // The thread looks afresh: the socket may have sent meanwhile without a sign.
  wake();
  return {outputFd_.get(), POLLIN};
}

void NetworkModem::publishOutput() {
  engine_->measureOutput();
  outgoing_ = engine_->outgoingBytes();
  if (watchedLevel_ && inbox_.size() + outgoing_ <= *watchedLevel_) {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t r = ::write(outputFd_.get(), &one, sizeof one);
    watchedLevel_.reset();
  }
  engine_->watchOutput(watchedLevel_);
}

DeviceHealth NetworkModem::health() {
  DeviceHealth h;
  h.device = "network modem";
  if (!thread_.joinable()) return h;
  std::unique_lock lock(mutex_);
  h.bytesSent = written_;
  healthAsked_ = true;
  wake();
  // The thread answers at its next turn; it never waits long for anything but this fd.
  if (changed_.wait_for(lock, std::chrono::seconds(1), [&] { return !healthAsked_; }))
    h.call = callHealth_;
  return h;
}

void NetworkModem::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(wakeFd_.get(), &one, sizeof one);
}

// Takes what the program wrote, when the modem can take it, and the break with its place
// among those bytes; false once closing.
bool NetworkModem::takeWork(std::string& bytes, std::optional<std::size_t>& breakAt) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  if (engine_->acceptsInput() && !inbox_.empty()) {
    bytes.swap(inbox_);
    pending_ = true;
  }
  if (breakAt_ && *breakAt_ <= bytes.size()) breakAt = std::exchange(breakAt_, std::nullopt);
  return true;
}

void NetworkModem::run() {
  std::vector<pollfd> fds;
  while (true) {
    std::string bytes;
    std::optional<std::size_t> breakAt;
    if (!takeWork(bytes, breakAt)) return;
    std::size_t before = breakAt.value_or(bytes.size());
    if (before > 0) engine_->input(std::string_view(bytes).substr(0, before), secondsNow());
    if (breakAt) engine_->sendBreak();
    if (before < bytes.size()) engine_->input(std::string_view(bytes).substr(before), secondsNow());
    {
      std::lock_guard lock(mutex_);
      pending_ = engine_->outgoingPending();
      publishOutput();
      // After the input: what was written before the question has been acted on.
      if (std::exchange(healthAsked_, false)) callHealth_ = engine_->health();
    }
    changed_.notify_all();
    fds.assign(1, pollfd{wakeFd_.get(), POLLIN, 0});
    int timeout = engine_->prepare(fds, secondsNow());
    retryEintr([&] { return ::poll(fds.data(), fds.size(), timeout); });
    if (fds[0].revents) {
      std::uint64_t value;
      [[maybe_unused]] ssize_t r = ::read(wakeFd_.get(), &value, sizeof value);
    }
    engine_->service(fds, secondsNow());
  }
}

}  // namespace

std::unique_ptr<SerialDevice> makeNetworkModem(NetworkModemOptions options) {
  return std::make_unique<NetworkModem>(options);
}

}  // namespace telvaro

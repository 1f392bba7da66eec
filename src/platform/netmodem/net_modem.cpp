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
#include "platform/netmodem/modem_engine.h"
#include "platform/netmodem/net_guard.h"
#include "platform/posix_fd.h"
#include "platform/netmodem/telnet_codec.h"

namespace telvaro {

namespace {

double secondsNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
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
  void setControlLine(ControlLine line, bool on) override;
  bool reformatsInPlace() override { return comPortCall_.load(); }
  void watchModemLines(bool on) override { watchLines_ = on; }
  void reformat(const LineFormat& format) override;
  bool transmitterIdle() override;
  // What the program wrote that the modem has not taken yet, and what the modem and its
  // socket held for the remote at the thread's last turn.
  std::size_t pendingOutput() override;
  // A descriptor of the modem's own, readable once the thread has seen the pending output
  // at `level` or below.
  OutputWatch watchOutput(std::size_t level) override;
  // The call as the modem's thread sees it at its next turn.
  DeviceHealth health() override;
  void announceTerminal(std::string_view type) override;

 private:
  // Bytes the program may have written ahead of the modem before a send fails.
  static constexpr std::size_t inboxLimit = 256 * 1024;

  void run();
  void wake();
  // What the program asked of the line's control, and where among the bytes written.
  struct ControlAt {
    std::size_t at;
    LineControl what;
    LineFormat format;
  };
  bool takeWork(std::string& bytes, std::vector<ControlAt>& controls);
  void askControl(LineControl what, const LineFormat& format = {});
  // After each turn of the thread, with the mutex held: what is pending, and the watch.
  void publishOutput();

  NetworkModemOptions options_;
  bool echo_ = true;
  std::atomic<bool> carrier_{false};
  std::atomic<bool> comPortCall_{false};
  std::atomic<bool> watchLines_{false};
  std::unique_ptr<ModemEngine> engine_;
  UniqueFd wakeFd_;
  UniqueFd outputFd_;  // readable once the watched level was reached
  std::thread thread_;
  bool breakOn_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string inbox_;                   // written by the program, not yet taken by the modem
  bool pending_ = false;                // the modem holds bytes not yet handed to the network
  std::vector<ControlAt> controls_;     // asked for, not yet taken by the modem
  bool stopping_ = false;
  std::uint64_t written_ = 0;  // bytes the program handed over since the open
  bool healthAsked_ = false;   // the modem's thread is to fill callHealth_
  NetworkCallHealth callHealth_;
  std::size_t outgoing_ = 0;                 // the engine's outgoingBytes at its last turn
  std::optional<std::size_t> watchedLevel_;  // the program waits for the output to reach it
  std::string terminal_;                     // announced by the program, for the engine
  bool terminalChanged_ = false;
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
  pending_ = stopping_ = breakOn_ = healthAsked_ = false;
  written_ = 0;
  controls_.clear();
  watchLines_ = false;
  engine_ = std::make_unique<ModemEngine>(options_, format, queue, echo_, carrier_, comPortCall_,
                                          watchLines_);
  engine_->setTerminal(terminal_);
  terminalChanged_ = false;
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
  comPortCall_ = false;
  wakeFd_.reset();
  outputFd_.reset();
}

void NetworkModem::write(std::string_view bytes) {
  if (!thread_.joinable() || bytes.empty()) return;
  {
    // Never a wait: the program judges a line that does not move by its pending output
    // long before this much is held; past it a send fails at once.
    std::lock_guard lock(mutex_);
    if (inbox_.size() >= inboxLimit) fail(code::deviceTimeout, "send to network modem");
    inbox_ += bytes;
    written_ += bytes.size();
  }
  wake();
}

void NetworkModem::askControl(LineControl what, const LineFormat& format) {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    controls_.push_back({inbox_.size(), what, format});
  }
  wake();
}

void NetworkModem::setBreak(bool on) {
  if (on != breakOn_) askControl(on ? LineControl::BreakOn : LineControl::BreakOff);
  breakOn_ = on;
}

void NetworkModem::setControlLine(ControlLine line, bool on) {
  if (line == ControlLine::Dtr)
    askControl(on ? LineControl::DtrOn : LineControl::DtrOff);
  else
    askControl(on ? LineControl::RtsOn : LineControl::RtsOff);
}

void NetworkModem::reformat(const LineFormat& format) {
  if (format.dataBits < 4 || format.dataBits > 8) fail(code::badFileName, "network modem format");
  askControl(LineControl::Format, format);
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
  // A remote serial port's own counts and lines, as its server notified them.
  if (h.call && h.call->port) {
    h.errors = h.call->port->errors;
    h.lines = h.call->port->lines;
  }
  return h;
}

void NetworkModem::announceTerminal(std::string_view type) {
  {
    std::lock_guard lock(mutex_);
    terminal_ = type;
    terminalChanged_ = true;
  }
  if (thread_.joinable()) wake();
}

void NetworkModem::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(wakeFd_.get(), &one, sizeof one);
}

// Takes what the program wrote, when the modem can take it, and the break with its place
// among those bytes; false once closing.
bool NetworkModem::takeWork(std::string& bytes, std::vector<ControlAt>& controls) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  if (engine_->acceptsInput() && !inbox_.empty()) {
    bytes.swap(inbox_);
    pending_ = true;
  }
  // With the inbox taken every control is among its bytes; otherwise only those before
  // any byte still waiting.
  auto taken = std::stable_partition(controls_.begin(), controls_.end(),
                                     [&](const ControlAt& c) { return c.at <= bytes.size(); });
  controls.assign(controls_.begin(), taken);
  controls_.erase(controls_.begin(), taken);
  if (std::exchange(terminalChanged_, false)) engine_->setTerminal(terminal_);
  return true;
}

void NetworkModem::run() {
  std::vector<pollfd> fds;
  while (true) {
    std::string bytes;
    std::vector<ControlAt> controls;
    if (!takeWork(bytes, controls)) return;
    std::size_t done = 0;
    for (const ControlAt& c : controls) {
      if (c.at > done)
        engine_->input(std::string_view(bytes).substr(done, c.at - done), secondsNow());
      done = std::max(done, c.at);
      if (c.what == LineControl::BreakOn)
        engine_->sendBreak();
      else
        engine_->control(c.what, c.format);
    }
    if (done < bytes.size()) engine_->input(std::string_view(bytes).substr(done), secondsNow());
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

// Loopback fixtures for the network modem's tests: a listening socket on 127.0.0.1, bounded
// socket reads, and a reader of the receive queue that waits for a text with a deadline.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/posix_fd.h"
#include "platform/netmodem/net_modem.h"
#include "platform/receive_queue.h"

namespace telvaro::loopback {

using SteadyClock = std::chrono::steady_clock;
inline constexpr auto shortWait = std::chrono::milliseconds(300);
inline constexpr auto longWait = std::chrono::seconds(5);

inline std::string bytesOf(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// A listening socket on 127.0.0.1 with a port of the kernel's choosing.
class TestServer {
 public:
  explicit TestServer(int backlog = 4, int family = AF_INET) {
    fd_.reset(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_storage storage{};
    socklen_t length;
    if (family == AF_INET6) {
      auto& six = reinterpret_cast<sockaddr_in6&>(storage);
      six.sin6_family = AF_INET6;
      six.sin6_addr = in6addr_loopback;
      length = sizeof six;
    } else {
      auto& four = reinterpret_cast<sockaddr_in&>(storage);
      four.sin_family = AF_INET;
      four.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof four;
    }
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    if (::bind(fd_.get(), address, length) != 0 || ::listen(fd_.get(), backlog) != 0 ||
        ::getsockname(fd_.get(), address, &length) != 0)
      ADD_FAILURE() << "cannot listen on loopback";
    port_ = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(storage).sin6_port)
                               : ntohs(reinterpret_cast<sockaddr_in&>(storage).sin_port);
  }
  int port() const { return port_; }
  int fd() const { return fd_.get(); }

  // The next connection, or an invalid fd after the deadline.
  UniqueFd accept(std::chrono::milliseconds within = longWait) {
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(within.count())) <= 0) return UniqueFd();
    UniqueFd client(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    int one = 1;
    ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return client;
  }

 private:
  UniqueFd fd_;
  int port_ = 0;
};

inline void sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      ADD_FAILURE() << "send to the modem failed";
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads from `fd` until `done(received)` or the deadline; `closed` tells whether the
// other end hung up.
inline std::string receiveUntil(int fd, const std::function<bool(const std::string&)>& done,
                                std::chrono::milliseconds within = longWait,
                                bool* closed = nullptr) {
  std::string got;
  auto deadline = SteadyClock::now() + within;
  if (closed) *closed = false;
  while (!done(got)) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[65536];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

inline std::string receiveBytes(int fd, std::size_t count,
                                std::chrono::milliseconds within = longWait) {
  return receiveUntil(
      fd, [&](const std::string& s) { return s.size() >= count; }, within);
}

// Whatever arrives within `within` (for checking that nothing more came).
inline std::string receiveFor(int fd, std::chrono::milliseconds within) {
  return receiveUntil(
      fd, [](const std::string&) { return false; }, within);
}

inline bool peerClosed(int fd, std::chrono::milliseconds within = longWait) {
  bool closed = false;
  receiveUntil(
      fd, [](const std::string&) { return false; }, within, &closed);
  return closed;
}

// Fast timings for tests: the guard and the dial time-out in fractions of a second.
inline NetworkModemOptions fastOptions() {
  NetworkModemOptions options;
  options.guardSeconds = 0.2;
  options.noAnswerSeconds = 0.6;
  return options;
}

// The modem open on a receive queue, as the serial line holds it.
class ModemLine {
 public:
  explicit ModemLine(int dataBits = 8, NetworkModemOptions options = fastOptions())
      : device(makeNetworkModem(options)) {
    format.dataBits = dataBits;
    format.parity = dataBits == 8 ? 'N' : 'E';
    device->open(format, queue);
  }

  void type(std::string_view text) { device->write(text); }

  // Everything received until `needle` shows up (consumed through its end), or all that
  // came by the deadline (the test then fails on its own comparison).
  std::string waitFor(std::string_view needle, std::chrono::milliseconds within = longWait) {
    auto deadline = SteadyClock::now() + within;
    while (true) {
      auto at = seen_.find(needle);
      if (at != std::string::npos) {
        std::string through = seen_.substr(0, at + needle.size());
        seen_.erase(0, at + needle.size());
        return through;
      }
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0) return std::exchange(seen_, "");
      pollfd p{queue.wakeFd(), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 50)));
      queue.drainWake();
      seen_ += queue.take(ReceiveQueue::capacity);
    }
  }
  // What arrived within `within`, all of it.
  std::string collect(std::chrono::milliseconds within) {
    return waitFor(std::string_view("\x01\x02\x03", 3), within);
  }

  // Whatever has arrived, without waiting.
  std::string drain() {
    queue.drainWake();
    return std::exchange(seen_, "") + queue.take(ReceiveQueue::capacity);
  }

  // Dials the server and returns its side of the connection.
  UniqueFd dial(TestServer& server, char kind = 'T') {
    type(std::string("ATD") + kind + "127.0.0.1:" + std::to_string(server.port()) + "\r");
    UniqueFd remote = server.accept();
    EXPECT_TRUE(remote.valid()) << "no connection arrived";
    std::string got = waitFor("CONNECTED");
    EXPECT_NE(got.find("\r\nCONNECTED"), std::string::npos) << got;
    waitFor("\r\n");
    return remote;
  }

  ReceiveQueue queue;
  LineFormat format;
  std::unique_ptr<SerialDevice> device;

 private:
  std::string seen_;
};

}  // namespace telvaro::loopback

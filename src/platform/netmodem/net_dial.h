// Reaching a dialled host without ever blocking the modem's thread: the name is resolved
// in a helper thread of its own, then each address is tried with a non-blocking connect.
// The owner polls `fd()` for `events()` and calls `advance()` when it is ready.
#pragma once

#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/posix_fd.h"

namespace telvaro {

class Dialer {
 public:
  enum class State { Resolving, Connecting, Connected, Refused, Failed };

  // Starts resolving host:port. Never blocks.
  Dialer(const std::string& host, int port);
  ~Dialer();
  Dialer(const Dialer&) = delete;
  Dialer& operator=(const Dialer&) = delete;

  State state() const { return state_; }
  int fd() const;
  short events() const;
  // Moves on after `fd()` became ready (or at any time: a spurious call is harmless).
  void advance();
  // The connected socket, once state() is Connected.
  UniqueFd take() { return std::move(socket_); }

 private:
  struct Lookup;
  struct Address {
    sockaddr_storage storage;
    socklen_t length;
  };

  void startLookup(const std::string& host, const std::string& port);
  void tryNext();
  void finishConnect();

  std::shared_ptr<Lookup> lookup_;
  std::vector<Address> addresses_;
  std::size_t next_ = 0;
  bool refused_ = false;  // some address actively refused
  UniqueFd socket_;
  State state_ = State::Resolving;
};

}  // namespace telvaro

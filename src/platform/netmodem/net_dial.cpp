/*
 * Turns a host and port into a connected TCP socket through a small state machine. A numeric
 * address is tried straight from the constructor; a name goes to a detached thread that fills a
 * shared Lookup and signals its eventfd. The owner's advance() then collects the addresses and
 * walks them one at a time until a connect succeeds or the list runs out. The descriptor to poll
 * changes along the way, so fd() and events() must be asked again after each advance().
 */
#include "platform/netmodem/net_dial.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace telvaro {

// Shared between the dialer and its resolver thread, which may outlive an abandoned dial.
struct Dialer::Lookup {
  std::mutex mutex;
  bool done = false;
  std::vector<Address> addresses;
  UniqueFd ready{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
};

namespace {

// A template because Address is private to Dialer: its members can pass the type in, but this free
// function could not name it.
template <class Address>
std::vector<Address> resolve(const std::string& host, const std::string& port, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | flags;
  addrinfo* found = nullptr;
  std::vector<Address> addresses;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return addresses;
  for (addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address address{};
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  return addresses;
}

bool isNumericHost(const std::string& host) {
  unsigned char buffer[16];
  return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

Dialer::Dialer(const std::string& host, int port) {
  std::string service = std::to_string(port);
  // Parsing a numeric address asks no name server, so it can run on the caller's thread. The state
  // may already be Connecting, Connected, Refused or Failed when the constructor returns.
  if (isNumericHost(host)) {
    addresses_ = resolve<Address>(host, service, AI_NUMERICHOST);
    tryNext();
    return;
  }
  startLookup(host, service);
}

Dialer::~Dialer() = default;

void Dialer::startLookup(const std::string& host, const std::string& port) {
  lookup_ = std::make_shared<Lookup>();
  try {
    // Detached: a resolver stuck on a slow name server keeps only its own Lookup alive.
    std::thread([lookup = lookup_, host, port] {
      auto addresses = resolve<Address>(host, port, 0);
      // Taken only after the lookup has finished, so advance() never waits on this mutex for a
      // name server.
      std::lock_guard lock(lookup->mutex);
      lookup->addresses = std::move(addresses);
      lookup->done = true;
      std::uint64_t one = 1;
      [[maybe_unused]] ssize_t r = ::write(lookup->ready.get(), &one, sizeof one);
    }).detach();
  } catch (const std::system_error&) {
    lookup_.reset();
    state_ = State::Failed;
  }
}

int Dialer::fd() const {
  if (state_ == State::Resolving) return lookup_->ready.get();
  if (state_ == State::Connecting) return socket_.get();
  return -1;
}

short Dialer::events() const {
  return state_ == State::Connecting ? POLLOUT : POLLIN;
}

void Dialer::advance() {
  if (state_ == State::Connecting) {
    finishConnect();
    return;
  }
  if (state_ != State::Resolving) return;
  {
    std::lock_guard lock(lookup_->mutex);
    if (!lookup_->done) return;
    addresses_ = std::move(lookup_->addresses);
  }
  // The guard's scope has to end first: this may destroy the Lookup along with its mutex.
  lookup_.reset();
  tryNext();
}

void Dialer::tryNext() {
  // next_ keeps its place between calls, so a connect that fails later resumes with the following
  // address.
  while (next_ < addresses_.size()) {
    const Address& address = addresses_[next_++];
    UniqueFd fd(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) continue;
    int rc = retryEintr([&] {
      return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.storage),
                       address.length);
    });
    if (rc == 0 || errno == EINPROGRESS) {
      socket_ = std::move(fd);
      state_ = rc == 0 ? State::Connected : State::Connecting;
      return;
    }
    if (errno == ECONNREFUSED) refused_ = true;
  }
  // One refusal outweighs other failures: refused then unreachable gives Refused. An empty list
  // gives Failed.
  state_ = refused_ ? State::Refused : State::Failed;
}

void Dialer::finishConnect() {
  pollfd p{socket_.get(), POLLOUT, 0};
  // A zero timeout only looks: a spurious call leaves the state at Connecting.
  if (retryEintr([&] { return ::poll(&p, 1, 0); }) <= 0) return;
  int error = 0;
  socklen_t length = sizeof error;
  // Writability also follows a failed connect; SO_ERROR tells which it was.
  if (::getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error == 0) {
    state_ = State::Connected;
    return;
  }
  if (error == ECONNREFUSED) refused_ = true;
  socket_.reset();
  tryNext();
}

}  // namespace telvaro

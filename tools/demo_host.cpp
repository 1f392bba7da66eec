// A small host for trying the network modem on one machine: it listens on 127.0.0.1 only,
// speaks telnet (or raw TCP with --raw), greets, echoes what is typed, answers lines, on
// "send" hands the connection to lrzsz `sx` to send the --file with XMODEM, and on
// "receive" to lrzsz `rx` to receive a file into --upload with XMODEM; "send 1k" sends
// with `sx -k` (1K blocks), "send ymodem" with `sb`, and "receive ymodem" takes a YMODEM
// batch with `rb` into the folder of --upload, each file under its own name.
// "sz" and "rz" do the same with ZMODEM (lrzsz `sz` sends the --file, `rz` takes files
// into the folder of --upload); with --zmodem-peer SCRIPT they run zmodem.js's peer
// (tools/zmodemjs/peer.js) under Node instead, which waits for the caller to start
// (Alt-R or Alt-T with "=Z").
//
//   demo_host --port N [--file PATH] [--upload PATH] [--once] [--raw] [--idle SECONDS]
//             [--zmodem-peer SCRIPT]
//
// --port 0 lets the kernel choose; the port is printed on the first line of output.
// --once ends after the first caller hangs up; otherwise the host ends after --idle seconds
// (600) without a caller. One caller at a time; a caller silent for 300 s is hung up on.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix_fd.h"
#include "platform/netmodem/telnet_codec.h"

extern char** environ;

namespace telvaro {
namespace {

constexpr int callerIdleMillis = 300 * 1000;
constexpr std::size_t maxLine = 255;
constexpr int transferLimitSeconds = 600;

struct Options {
  int port = -1;
  std::string file;
  std::string upload;
  bool once = false;
  bool raw = false;
  int idleSeconds = 600;
  std::string zmodemPeer;  // zmodem.js's peer.js for sz and rz; empty: lrzsz's
};

std::optional<Options> parseArguments(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--port" && hasValue)
      o.port = std::atoi(argv[++i]);
    else if (a == "--file" && hasValue)
      o.file = argv[++i];
    else if (a == "--upload" && hasValue)
      o.upload = argv[++i];
    else if (a == "--idle" && hasValue)
      o.idleSeconds = std::atoi(argv[++i]);
    else if (a == "--zmodem-peer" && hasValue)
      o.zmodemPeer = argv[++i];
    else if (a == "--once")
      o.once = true;
    else if (a == "--raw")
      o.raw = true;
    else
      return std::nullopt;
  }
  if (o.port < 0 || o.port > 65535 || o.idleSeconds <= 0) return std::nullopt;
  return o;
}

UniqueFd listenOnLoopback(int port, int& chosen) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t length = sizeof address;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(fd.get(), 4) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return UniqueFd();
  chosen = ntohs(address.sin_port);
  return fd;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = retryEintr([&] { return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); });
    if (n < 0 && errno == ENOTSOCK)
      n = retryEintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// sx or rx with its standard input and output on two pipes; no shell is involved.
struct Transfer {
  pid_t pid = -1;
  UniqueFd toStdin, fromStdout;
};

// The file's own name, as the caller is told it, and the folder it is in ("" for none).
std::string baseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, std::max<std::size_t>(slash, 1));
}

// lrzsz's sx or rx as `argv` says, in `directory` when one is given: rx takes a name in
// its working directory.
std::optional<Transfer> spawnTransfer(std::vector<std::string> argv, const std::string& directory) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return std::nullopt;
  }
  Transfer s;
  s.toStdin.reset(in[1]);
  s.fromStdout.reset(out[0]);
  UniqueFd childIn(in[0]), childOut(out[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, childIn.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, childOut.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  int rc = ::posix_spawnp(&s.pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  return s;
}

class Session {
 public:
  Session(UniqueFd socket, const Options& options)
      : socket_(std::move(socket)),
        options_(options),
        codec_(TelnetPolicy::of({telnet::binary, telnet::suppressGoAhead, telnet::echo},
                                {telnet::binary, telnet::suppressGoAhead})) {}

  void run();

 private:
  bool say(std::string_view text);
  bool receive(std::string& data, int timeoutMillis);
  bool typed(char c);
  bool answer(const std::string& line);
  bool sendFile(const std::string& how);
  bool receiveFile();
  bool receiveBatch();
  bool runTransfer(std::vector<std::string> argv, const std::string& directory,
                   const std::string& announcement);
  bool relay(Transfer& transfer, bool askAgain);
  void discardInput(int millis);

  UniqueFd socket_;
  const Options& options_;
  TelnetCodec codec_;
  std::string line_;
};

bool Session::say(std::string_view text) {
  std::string wire;
  if (options_.raw)
    wire = text;
  else
    codec_.encode(text, wire);
  return writeAll(socket_.get(), wire);
}

// Reads what the caller sent, answering the telnet negotiation on the way. False when the
// caller hung up or stayed silent for the whole idle time.
bool Session::receive(std::string& data, int timeoutMillis) {
  pollfd p{socket_.get(), POLLIN, 0};
  int ready = retryEintr([&] { return ::poll(&p, 1, timeoutMillis); });
  if (ready < 0) return false;
  if (ready == 0) return timeoutMillis < callerIdleMillis;
  char buffer[4096];
  ssize_t n = retryEintr([&] { return ::recv(socket_.get(), buffer, sizeof buffer, 0); });
  if (n <= 0) return false;
  if (options_.raw) {
    data.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  std::string reply;
  codec_.decode(std::string_view(buffer, static_cast<std::size_t>(n)), data, reply);
  return writeAll(socket_.get(), reply);
}

void Session::run() {
  if (!options_.raw) {
    std::string requests;
    for (auto option : {telnet::echo, telnet::suppressGoAhead, telnet::binary})
      codec_.requestUs(option, true, requests);
    for (auto option : {telnet::suppressGoAhead, telnet::binary, telnet::terminalType})
      codec_.requestHim(option, true, requests);
    if (!writeAll(socket_.get(), requests)) return;
  }
  // Let the caller agree to BINARY before the greeting, so no line end of it is encoded
  // for one mode and read in the other. Typing that comes meanwhile is kept.
  std::string data;
  auto settled = [&] {
    return codec_.usEnabled(telnet::binary) && codec_.himEnabled(telnet::binary);
  };
  for (int i = 0; i < 10 && !options_.raw && !settled(); ++i)
    if (!receive(data, 100)) return;
  if (!say("\r\nWelcome to the TELVARO demo host.\r\n"
           "Type a line and press Enter. Commands: help, send, receive, bye.\r\n> "))
    return;
  do {
    for (char c : std::exchange(data, ""))
      if (!typed(c)) return;
  } while (receive(data, callerIdleMillis));
}

bool Session::typed(char c) {
  bool echo = options_.raw || codec_.usEnabled(telnet::echo);
  if (c == '\r') {
    if (echo && !say("\r\n")) return false;
    return answer(std::exchange(line_, ""));
  }
  if (c == 8 || c == 127) {
    if (line_.empty()) return true;
    line_.pop_back();
    return !echo || say("\b \b");
  }
  if (static_cast<unsigned char>(c) < 32 || line_.size() >= maxLine) return true;
  line_ += c;
  return !echo || say(std::string_view(&c, 1));
}

bool Session::answer(const std::string& line) {
  if (line == "bye") {
    say("Goodbye.\r\n");
    return false;
  }
  if (line == "help")
    return say(
        "help: this list; send: the host sends its file with XMODEM; receive: the host "
        "receives a file with XMODEM; send 1k: with XMODEM-1K; send ymodem, receive ymodem: "
        "with YMODEM; sz and rz: with ZMODEM; bye: hang up.\r\n> ");
  if (line == "send" || line == "send 1k" || line == "send ymodem")
    return sendFile(line.substr(4)) && say("> ");
  if (line == "receive") return receiveFile() && say("> ");
  if (line == "receive ymodem") return receiveBatch() && say("> ");
  if (line == "sz") {
    if (options_.file.empty())
      return say("No file to send: the host was started without --file.\r\n> ");
    std::vector<std::string> sz = {"sz", options_.file};
    if (!options_.zmodemPeer.empty()) sz = {"node", options_.zmodemPeer, "send", options_.file};
    return runTransfer(sz, {},
                       "Sending " + baseName(options_.file) + " with ZMODEM.") &&
           say("> ");
  }
  if (line == "rz") {
    if (options_.upload.empty())
      return say("No place for a file: the host was started without --upload.\r\n> ");
    std::vector<std::string> rz = {"rz", "-y"};
    if (!options_.zmodemPeer.empty()) rz = {"node", options_.zmodemPeer, "receive", "."};
    return runTransfer(rz, folderOf(options_.upload), "Receiving with ZMODEM.") &&
           say("> ");
  }
  if (line.empty()) return say("> ");
  return say("You typed: " + line + "\r\n> ");
}

// `how`: "" (XMODEM), " 1k" or " ymodem".
bool Session::sendFile(const std::string& how) {
  if (options_.file.empty())
    return say("No file to send: the host was started without --file.\r\n");
  if (how == " ymodem")
    return runTransfer({"sb", options_.file}, {},
                       "Sending " + baseName(options_.file) +
                           " with YMODEM. Start your YMODEM receive now.");
  if (how == " 1k")
    return runTransfer({"sx", "-k", options_.file}, {},
                       "Sending " + baseName(options_.file) +
                           " with XMODEM-1K. Start your XMODEM receive now.");
  return runTransfer(
      {"sx", options_.file}, {},
      "Sending " + baseName(options_.file) + " with XMODEM. Start your XMODEM receive now.");
}

bool Session::receiveFile() {
  if (options_.upload.empty())
    return say("No place for a file: the host was started without --upload.\r\n");
  const std::string name = baseName(options_.upload);
  return runTransfer({"rx", "-X", "-y", name}, folderOf(options_.upload),
                     "Receiving " + name + " with XMODEM. Start your XMODEM send now.");
}

// rb in restricted mode: a name from the caller stays inside the folder.
bool Session::receiveBatch() {
  if (options_.upload.empty())
    return say("No place for a file: the host was started without --upload.\r\n");
  return runTransfer({"rb", "-R", "-y"}, folderOf(options_.upload),
                     "Receiving with YMODEM into the folder of " + baseName(options_.upload) +
                         ". Start your YMODEM send now.");
}

bool Session::runTransfer(std::vector<std::string> argv, const std::string& directory,
                          const std::string& announcement) {
  const std::string program = argv[0];
  auto transfer = spawnTransfer(std::move(argv), directory);
  if (!transfer) return say("lrzsz " + program + " could not be started.\r\n");
  if (!say(announcement + "\r\n")) return false;
  bool connected = relay(*transfer, program == "rx" || program == "rb");
  if (!connected) ::kill(transfer->pid, SIGTERM);
  int status = 0;
  retryEintr([&] { return ::waitpid(transfer->pid, &status, 0); });
  if (!connected) return false;
  discardInput(1000);  // late acknowledgements are not typing
  bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return say(ok ? "\r\nTransfer complete.\r\n" : "\r\nTransfer failed.\r\n");
}

// Carries bytes between the caller and lrzsz until it ends; false when the caller hung up.
// With `askAgain`, rx's (or rb's) request for the start is repeated every two seconds until the
// caller sends anything: rx itself asks once and then not again for 14 seconds, a long
// wait for a caller who starts the send a moment after the announcement.
bool Session::relay(Transfer& transfer, bool askAgain) {
  using Clock = std::chrono::steady_clock;
  constexpr auto askEvery = std::chrono::seconds(2);
  const auto deadline = Clock::now() + std::chrono::seconds(transferLimitSeconds);
  std::string request;  // rx's first bytes, while the caller has sent nothing
  auto nextAsk = Clock::time_point::max();
  while (Clock::now() < deadline) {
    const auto wait = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::min(nextAsk, deadline) - Clock::now()),
                                 std::chrono::milliseconds(0), std::chrono::milliseconds(1000));
    pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {transfer.fromStdout.get(), POLLIN, 0}};
    if (retryEintr([&] { return ::poll(fds, 2, static_cast<int>(wait.count())); }) < 0)
      return false;
    if (fds[1].revents) {
      char buffer[4096];
      ssize_t n =
          retryEintr([&] { return ::read(transfer.fromStdout.get(), buffer, sizeof buffer); });
      if (n <= 0) return true;  // lrzsz is done
      const std::string_view bytes(buffer, static_cast<std::size_t>(n));
      if (askAgain && request.empty()) {
        request = bytes;
        nextAsk = Clock::now() + askEvery;
      }
      if (!say(bytes)) return false;
    }
    if (fds[0].revents) {
      std::string data;
      if (!receive(data, 0)) return false;
      if (!data.empty()) nextAsk = Clock::time_point::max();
      writeAll(transfer.toStdin.get(), data);
    }
    if (Clock::now() >= nextAsk) {
      if (!say(request)) return false;
      nextAsk = Clock::now() + askEvery;
    }
  }
  ::kill(transfer.pid, SIGTERM);
  return true;
}

void Session::discardInput(int millis) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
  std::string ignored;
  while (std::chrono::steady_clock::now() < until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (!receive(ignored, static_cast<int>(left.count()) + 1)) return;
  }
}

int serve(const Options& options) {
  int port = 0;
  UniqueFd listener = listenOnLoopback(options.port, port);
  if (!listener) {
    std::perror("demo_host: listen on 127.0.0.1");
    return 1;
  }
  std::printf("demo_host listening on 127.0.0.1:%d\n", port);
  std::fflush(stdout);
  while (true) {
    pollfd p{listener.get(), POLLIN, 0};
    int ready = retryEintr([&] { return ::poll(&p, 1, options.idleSeconds * 1000); });
    if (ready <= 0) return 0;  // nobody called for the idle time
    UniqueFd caller(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!caller) continue;
    int one = 1;
    ::setsockopt(caller.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Session(std::move(caller), options).run();
    if (options.once) return 0;
  }
}

}  // namespace
}  // namespace telvaro

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  auto options = telvaro::parseArguments(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: demo_host --port N [--file PATH] [--upload PATH] [--once] [--raw] "
                 "[--idle SECONDS]\n");
    return 2;
  }
  return telvaro::serve(*options);
}

/*
 * Starts a far-end program on one end of a socket pair, while a proxy process joins the other end
 * to a pty. LrzszPeer's constructor sets up the line first; the send and receive methods then
 * build a command line and pass it to start, and wait collects the exit status. The table of pairs
 * supplies the commands for each variant, so one test can run over them all.
 */
#include "support/lrzsz.h"

#include <sys/socket.h>

namespace telvaro::test {

LrzszSocket::LrzszSocket() {
  int ends[2];
  // On failure both descriptors stay unset, which LrzszPeer's constructor checks before it
  // launches the proxy.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
  lrzsz.reset(ends[0]);
  line.reset(ends[1]);
}

std::unique_ptr<ChildProcess> startLrzsz(std::vector<std::string> argv, const LrzszSocket& socket,
                                         const std::filesystem::path& cwd,
                                         const std::filesystem::path& log) {
  ChildLaunch launch;
  launch.argv = std::move(argv);
  launch.cwd = cwd;
  // Standard input and output share one socket end, since the socket carries both directions.
  launch.fds = {{0, socket.lrzsz.get()}, {1, socket.lrzsz.get()}};
  launch.stderrFile = log;
  return std::make_unique<ChildProcess>(launch);
}

std::string LrzszPair::received(std::string data, char fill) const {
  // Rounds up to whole blocks: 130 bytes become 256, 128 stay 128, and an empty file stays empty.
  if (!batch()) data.resize((data.size() + 127) / 128 * 128, fill);
  return data;
}

const std::vector<LrzszPair>& lrzszPairs() {
  // Built once and kept for the program's life, so the references handed out by lrzszPair stay
  // valid.
  static const std::vector<LrzszPair> pairs = {
      {'X', std::nullopt, {"sx", "-X"}, {"rx", "-X"}},
      {'C', XmodemVariant::Crc, {"sx"}, {"rx", "-c"}},
      {'K', XmodemVariant::OneK, {"sx", "-k"}, {"rx", "-c"}},
      {'Y', XmodemVariant::Ymodem, {"sb", "-k"}, {"rb"}},
  };
  return pairs;
}

const LrzszPair& lrzszPair(char letter) {
  for (const LrzszPair& pair : lrzszPairs())
    if (pair.letter == letter) return pair;
  // An unknown letter gets the first pair, 'X', rather than an error.
  return lrzszPairs().front();
}

LrzszPeer::LrzszPeer(std::vector<std::string> proxyOptions) {
  std::filesystem::create_directory(work());
  // A return here leaves `proxy_` null, so ok() reports false.
  if (!pty_.ok() || !socket_.line) return;
  hold_ = openRaw(pty_.slavePath());
  ChildLaunch launch;
  launch.argv = {std::string(TELVARO_BINARY_DIR) + "/line_proxy", "--limit", "120"};
  launch.argv.insert(launch.argv.end(), proxyOptions.begin(), proxyOptions.end());
  launch.fds = {{3, pty_.master()}, {4, socket_.line.get()}};
  proxy_ = std::make_unique<ChildProcess>(launch);
}

LrzszPeer::~LrzszPeer() {
  child_.reset();
  if (proxy_) proxy_->stop(std::chrono::seconds(2));
}

void LrzszPeer::start(std::vector<std::string> argv) {
  // Let an earlier far end finish first: the new process starts on the same socket before the
  // assignment releases the old one.
  child_ = startLrzsz(std::move(argv), socket_, work(), dir_ / "lrzsz.log");
}

void LrzszPeer::send(const std::string& name, std::string_view data,
                     std::vector<std::string> extra) {
  // Written before the start, into the directory the sender runs in, so the bare name is enough to
  // find it.
  dir_.write("work/" + name, data);
  std::vector<std::string> argv = {"sx", "-X"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(name);
  start(std::move(argv));
}

void LrzszPeer::receive(const std::string& name, std::vector<std::string> extra) {
  std::vector<std::string> argv = {"rx", "-X"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(name);
  start(std::move(argv));
}

void LrzszPeer::sendBatch(const std::string& name, std::string_view data,
                          std::vector<std::string> extra) {
  dir_.write("work/" + name, data);
  std::vector<std::string> argv = {"sb"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(name);
  start(std::move(argv));
}

void LrzszPeer::send(const LrzszPair& pair, const std::string& name, std::string_view data,
                     std::vector<std::string> extra) {
  dir_.write("work/" + name, data);
  std::vector<std::string> argv = pair.sender;
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(name);
  start(std::move(argv));
}

void LrzszPeer::receive(const LrzszPair& pair, const std::string& name,
                        std::vector<std::string> extra) {
  std::vector<std::string> argv = pair.receiver;
  argv.insert(argv.end(), extra.begin(), extra.end());
  // For 'K' and data.bin the command is rx -c data.bin; for 'Y' it is rb alone, and `name` goes
  // unused.
  if (!pair.batch()) argv.push_back(name);
  start(std::move(argv));
}

void LrzszPeer::receiveBatch(std::vector<std::string> extra) {
  std::vector<std::string> argv = {"rb"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  start(std::move(argv));
}

int LrzszPeer::wait(std::chrono::milliseconds limit) {
  // Also -1 when no far end was ever started.
  return child_ ? child_->wait(limit) : -1;
}

}  // namespace telvaro::test

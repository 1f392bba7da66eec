// lrzsz's sx, rx or sb, or another far end (tools/xmodem_peer.py, crc_only_receiver), as
// the far end of a line, for the XMODEM tests and the benchmark: it runs in a working
// directory of its own (rx takes a name relative to it), started
// without a shell, on a socket of its own that tools/line_proxy joins to a pty pair. The
// program (or an engine's termios adapter) opens that pty's slave, held open and raw here
// so that it never reads as hung up when lrzsz ends.
//
//   LrzszPeer peer;                      // or LrzszPeer peer({"--rate", "9600"})
//   ... the program opens peer.linePath() ...
//   peer.send("data.bin", bytes);        // sx -X data.bin
//   EXPECT_EQ(peer.wait(5s), 0);
//
// Not a tty for lrzsz: after its last ACK lrzsz empties its tty's queues (tcflush
// TCIOFLUSH), and on a pty that throws away what the other side has not yet taken in,
// its last ACK among it, on whichever side of whichever pty it sits. A real line has
// sent the ACK by then; a socket keeps it as the line would.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix_fd.h"
#include "protocols/xmodem_family.h"
#include "support/child_process.h"
#include "support/pty.h"
#include "support/scenario.h"

namespace telvaro::test {

// A socket pair: lrzsz's end and the line's.
struct LrzszSocket {
  LrzszSocket();
  UniqueFd lrzsz, line;
};

// lrzsz's own sender and receiver for a variant of the family, by its option letter: "=X"
// sx -X and rx -X, "=C" sx and rx -c, "=K" sx -k and rx -c, "=Y" sb -k (1K blocks) and rb.
// The file's name follows the sender's words, and the receiver's unless block 0 names it.
struct LrzszPair {
  char letter;
  std::optional<XmodemVariant> family;  // none: the checksum engines
  std::vector<std::string> sender, receiver;
  bool batch() const { return family && isBatch(*family); }
  // A file of `data` as this variant's receiver keeps it: cut to its size in a batch,
  // else filled up to whole 128-byte blocks with `fill`.
  std::string received(std::string data, char fill) const;
};
const std::vector<LrzszPair>& lrzszPairs();
const LrzszPair& lrzszPair(char letter);

// lrzsz on `socket` in `cwd`, its standard error to `log`.
std::unique_ptr<ChildProcess> startLrzsz(std::vector<std::string> argv, const LrzszSocket& socket,
                                         const std::filesystem::path& cwd,
                                         const std::filesystem::path& log);

class LrzszPeer {
 public:
  // `proxyOptions`: line_proxy's own (a rate, faults); it runs at most two minutes.
  explicit LrzszPeer(std::vector<std::string> proxyOptions = {});
  ~LrzszPeer();

  bool ok() const { return pty_.ok() && hold_.valid() && socket_.line.valid() && proxy_; }
  // The line's end for the program: a pty slave.
  const std::string& linePath() const { return pty_.slavePath(); }
  std::filesystem::path work() const { return dir_ / "work"; }

  // sx -X [extra] name, over a file of that name holding `data`.
  void send(const std::string& name, std::string_view data, std::vector<std::string> extra = {});
  // rx -X [extra] name.
  void receive(const std::string& name, std::vector<std::string> extra = {});
  // The pair's sender [extra] name, over a file of that name holding `data`.
  void send(const LrzszPair& pair, const std::string& name, std::string_view data,
            std::vector<std::string> extra = {});
  // The pair's receiver [extra] [name].
  void receive(const LrzszPair& pair, const std::string& name, std::vector<std::string> extra = {});
  // sb [extra] name: YMODEM, its block 0 first.
  void sendBatch(const std::string& name, std::string_view data,
                 std::vector<std::string> extra = {});
  // Any other program as the far end, on the same socket and in the same directory: a
  // second implementation, a receiver of tools/.
  void run(std::vector<std::string> argv) { start(std::move(argv)); }
  // A file in its directory, for a far end to send.
  void write(const std::string& name, std::string_view data) { dir_.write("work/" + name, data); }
  // rb [extra]: YMODEM, every file under the name its block 0 gives.
  void receiveBatch(std::vector<std::string> extra = {});
  // The exit status once it ended, -1 when it did not end within `limit` (it is killed).
  int wait(std::chrono::milliseconds limit);
  bool running() { return child_ && child_->running(); }
  // SIGTERM, as an interrupted lrzsz gets: it cancels the transfer on the line.
  void terminate() {
    if (child_) child_->terminate();
  }
  // What it wrote to standard error.
  std::string log() const { return dir_.read("lrzsz.log"); }
  bool exists(const std::string& name) const { return std::filesystem::exists(work() / name); }
  std::string file(const std::string& name) const { return dir_.read("work/" + name); }

 private:
  void start(std::vector<std::string> argv);
  TempDir dir_;
  PtyPair pty_;
  UniqueFd hold_;
  LrzszSocket socket_;
  std::unique_ptr<ChildProcess> proxy_;
  std::unique_ptr<ChildProcess> child_;
};

}  // namespace telvaro::test

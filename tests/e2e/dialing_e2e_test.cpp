// The dialing directory and redial on the real binary in tmux, over the built-in network
// modem to hosts on 127.0.0.1: what a person types and sees.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/demo_host_process.h"
#include "settings/settings.h"
#include "support/program_in_tmux.h"

namespace telvaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::occurrences;

class DialingE2e : public test::ProgramInTmux {
 protected:
  // Starts from the built-in table, so settings not named keep their defaults. The program has to
  // find the file when it starts, so call this before startTerminal.
  void writeDefaults(std::initializer_list<std::pair<int, std::string_view>> changes) {
    DefaultsTable table = builtInDefaults();
    for (auto [index, value] : changes) table.value[index] = std::string(value);
    std::ofstream(dir_ / "telvaro.def", std::ios::binary) << formatDefaultsFile(table);
  }

  // Waits until `what` shows `times` times on the screen.
  bool waitForCount(std::string_view what, int times, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Each pass reads the screen afresh, and more than `times` occurrences also count as success;
    // a caller that needs an exact number has to check it afterwards.
    while (occurrences(screen(), what) < times) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }
};

TEST_F(DialingE2e, EntryAddedInTheEditorIsDialledFromThePage) {
  loopback::DemoHost host({});
  ASSERT_GT(host.port(), 0);
  const std::string number = "127.0.0.1:" + std::to_string(host.port());
  startTerminal();
  tmux_.sendKeys({"M-d"});
  ASSERT_TRUE(tmux_.waitForRow(1, "===DIALING DIRECTORY  1 ===")) << screen();
  typeLine("r");
  ASSERT_TRUE(tmux_.waitForRow(21, "Revise/add entry #:")) << screen();
  typeLine("1");
  ASSERT_TRUE(tmux_.waitForRow(22, "Name:")) << screen();
  typeLine("Demo host");
  ASSERT_TRUE(tmux_.waitForRow(22, "Phone number:")) << screen();
  typeLine(number);
  // Six empty answers take what the remaining questions offer; a question added to or removed from
  // the editor changes this count.
  for (int question = 0; question < 6; ++question) typeLine("");  // parameters ... confirmation
  ASSERT_TRUE(tmux_.waitForRow(21, "Dial entry #:")) << screen();
  EXPECT_TRUE(tmux_.waitForRow(5, " 1-Demo host")) << screen();
  EXPECT_NE(tmux_.row(5).find(number.substr(number.size() - 14)), std::string::npos);

  typeLine("1");
  EXPECT_TRUE(tmux_.waitForRow(1, "===DIALING Demo host")) << screen();
  EXPECT_TRUE(tmux_.waitFor("CONNECTED")) << screen();
  EXPECT_TRUE(tmux_.waitFor("Welcome to the TELVARO demo host.")) << screen();
  EXPECT_TRUE(test::eventually([&] { return tmux_.row(25).find("^PrtSc=prnt") == 1; }))
      << "back in the terminal\n" << screen();
  typeLine("bye");
  EXPECT_TRUE(tmux_.waitFor("NO CARRIER")) << screen();
  EXPECT_TRUE(host.exited(5s));

  // The entry stayed in the file: the number right-justified with its length.
  std::ifstream in(dir_ / "telvaro.dir", std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(file.size(), 8192u);
  // Entry 1 is read at offset 4 * 128 = 512. Its number ends just before byte 60 of the record,
  // which holds the length: a 15-character number fills bytes 45 to 59 and byte 60 is 15.
  EXPECT_EQ(file.substr(4 * 128 + 60 - number.size(), number.size()), number);
  EXPECT_EQ(file[4 * 128 + 60], static_cast<char>(number.size()));
}

// A socket bound to a loopback port refuses calls until it listens.
class LateListener {
 public:
  LateListener() {
    fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* a = reinterpret_cast<sockaddr*>(&address);
    // Port 0 in the zeroed address lets the kernel pick a free one, which getsockname then writes
    // back into the address.
    if (::bind(fd_.get(), a, length) != 0 || ::getsockname(fd_.get(), a, &length) != 0)
      ADD_FAILURE() << "cannot bind on loopback";
    port_ = ntohs(address.sin_port);
  }
  ~LateListener() {
    // Joining first keeps fd_ and caller_ alive while the thread uses them, and a std::thread
    // destroyed while joinable would end the process.
    if (host_.joinable()) host_.join();
  }
  int port() const { return port_; }
  // From now on calls are taken: the first is greeted, then held until the test ends.
  void listenAndGreet(std::string greeting) {
    ASSERT_EQ(::listen(fd_.get(), 4), 0);
    host_ = std::thread([this, greeting = std::move(greeting)] {
      pollfd ready{fd_.get(), POLLIN, 0};
      // Bounds the destructor's join to about 30 seconds when no call comes.
      if (::poll(&ready, 1, 30000) <= 0) return;
      // Kept in a member so the connection stays open after the thread returns; a local would
      // close it and drop the call right after the greeting.
      caller_.reset(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (caller_.valid()) loopback::sendAll(caller_.get(), greeting);
    });
  }

 private:
  UniqueFd fd_, caller_;
  int port_ = 0;
  std::thread host_;
};

// The parameter is true when the modem's echo is switched off with ATE0.
class RedialE2e : public DialingE2e, public ::testing::WithParamInterface<bool> {};

// Redial to a port that refuses (BUSY), a second attempt after the delay, and the call
// that a listener started meanwhile answers; with the modem's echo on and off.
TEST_P(RedialE2e, BusyThenRetriesUntilTheHostAnswers) {
  const bool echoOff = GetParam();
  // Bound but not yet listening, the port is reserved for this test and refuses connections, which
  // the modem reports as BUSY.
  LateListener listener;
  const std::string number = "127.0.0.1:" + std::to_string(listener.port());
  if (echoOff)
    writeDefaults({{setting::redialDelay, "2"}, {setting::modemCommand, "ATE0"}});
  else
    writeDefaults({{setting::redialDelay, "2"}});
  startTerminal();
  tmux_.sendKeys({"M-d"});
  ASSERT_TRUE(tmux_.waitForRow(1, "===DIALING DIRECTORY")) << screen();
  typeLine("m");
  ASSERT_TRUE(tmux_.waitForRow(1, "===DIAL PHONE #:")) << screen();
  typeLine(number);
  ASSERT_TRUE(tmux_.waitFor("BUSY")) << screen();

  tmux_.sendKeys({"M-q"});
  ASSERT_TRUE(tmux_.waitForRow(25, "Redialing...  *** HIT ANY KEY TO TERMINATE ***")) << screen();
  ASSERT_TRUE(tmux_.waitFor("BUSY", 15s)) << screen();
  EXPECT_EQ(tmux_.row(1).rfind("===REDIALING  ", 0), 0u) << screen();
  // With echo on, the modem sends the dial command back and it shows once; after ATE0 it does not
  // show at all.
  EXPECT_EQ(occurrences(screen(), "ATDT" + number), echoOff ? 0 : 1) << screen();
  // Listening starts only after a redial has been refused, so the next attempt is the one that
  // gets through.
  listener.listenAndGreet("Hello from the loopback host.\r\n");
  EXPECT_TRUE(waitForCount("===REDIALING", 2, 10s)) << screen();
  EXPECT_TRUE(tmux_.waitForRow(25, "REMOTE COMPUTER ON LINE  *** HIT ANY KEY TO PROCEED ***", 15s))
      << screen();
  EXPECT_TRUE(tmux_.waitFor("CONNECTED")) << screen();
  tmux_.sendKeys({"Space"});
  EXPECT_TRUE(tmux_.waitFor("===CONNECTED WITH")) << screen();
  EXPECT_TRUE(tmux_.waitFor("Hello from the loopback host.")) << screen();
  EXPECT_TRUE(test::eventually([&] { return tmux_.row(25).find("^PrtSc=prnt") == 1; }))
      << screen();
  // waitForCount accepts two or more, so this is what rules out a third attempt.
  EXPECT_EQ(occurrences(screen(), "===REDIALING"), 2) << screen();
}

INSTANTIATE_TEST_SUITE_P(Echo, RedialE2e, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "EchoOff" : "EchoOn"; });

}  // namespace
}  // namespace telvaro

// The capture file and the screen-dump file under a kill at every system call that can
// change a file: a capture holds all the text it had let the remote go on from, and
// nothing but the stream in its order; a dump file is as before or with the whole block.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "support/kill_points.h"
#include "support/scenario.h"

namespace telvaro::test {
namespace {

constexpr char xoff = 19, xon = 17;

std::string stream(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; text.size() < n; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text.substr(0, n);
}

// A remote that stops at XOFF and goes on at XON, and says through `told` how much it
// had sent by each XON: the capture lets it go on only with all of that on disk.
void remoteTellingAtXon(Scenario& s, const std::string& text, int told) {
  auto data = std::make_shared<const std::string>(text);
  auto sent = std::make_shared<std::size_t>(0);
  auto stopped = std::make_shared<bool>(false);
  s.line.onWrite = [=](std::string_view bytes) {
    for (char c : bytes) {
      if (c == xoff) *stopped = true;
      if (c != xon) continue;
      *stopped = false;
      [[maybe_unused]] ssize_t n = ::write(told, sent.get(), sizeof *sent);
    }
  };
  for (int i = 0; i < 400; ++i)
    s.at(20 + 0.5 * i, [=, &s] {
      if (*stopped || *sent == data->size()) return;
      const std::string chunk = data->substr(*sent, 100);
      s.line.deliver(chunk);
      *sent += chunk.size();
    });
}

TEST(CaptureKill, TheFileHoldsWhatWasWrittenOutAndOnlyThat) {
  const std::string data = stream(3000);
  int runs = 0;
  for (KillPoints kills; kills.next(); ++runs) {
    int told[2];
    ASSERT_EQ(::pipe2(told, O_NONBLOCK), 0);
    Scenario s;
    s.writeDefaults({});
    s.startTerminal();
    s.press(5, key::altR);
    s.type(5.1, "cap.txt\r");
    s.at(15, KillPoints::startCounting);
    remoteTellingAtXon(s, data, told[1]);
    s.press(250, key::altR);
    const bool killed = kills.run([&] { s.run(); });
    ::close(told[1]);
    std::size_t acknowledged = 0;
    for (std::size_t n; ::read(told[0], &n, sizeof n) == sizeof n;) acknowledged = n;
    ::close(told[0]);
    const std::string file = s.dir.read("CAP.TXT");
    ASSERT_EQ(file, data.substr(0, file.size())) << "run " << runs;
    ASSERT_GE(file.size(), acknowledged) << "run " << runs;
    if (!killed) {
      EXPECT_EQ(file, data);
    }
  }
  EXPECT_GT(runs, 10);
}

TEST(ScreenDumpKill, TheFileIsAsBeforeOrHasTheWholeBlock) {
  struct Case {
    const char* what;
    std::optional<std::string> dumpFile;
    bool capturing;
  } cases[] = {
      {"onto earlier dumps", std::string("an earlier dump\r\n"), false},
      {"into a new file", std::nullopt, false},
      {"while a capture holds text", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto runs = filesAfterEachKill(
        [&](Scenario& s) {
          s.writeDefaults({});
          if (c.dumpFile) s.dir.write("SCRNDUMP.QDX", *c.dumpFile);
          s.startTerminal();
          if (c.capturing) {
            s.press(3, key::altR);
            s.type(3.1, "cap.txt\r");
            s.press(6, key::altC);  // the free space shown moves with the machine's other files
          }
          s.remote(8, "on the screen\r\n");
          s.at(9, KillPoints::startCounting);
          s.press(10, key::altS);
        },
        {"SCRNDUMP.QDX", "CAP.TXT"});
    expectBeforeOrAfter(runs);
    if (c.capturing) {
      EXPECT_EQ(runs.back().at("CAP.TXT"), "on the screen\r\n");
    }
  }
}

}  // namespace
}  // namespace telvaro::test

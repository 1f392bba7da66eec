// Alt-Q's redial loop against a scripted modem on the virtual clock: what each response
// leads to, the pauses between looks and attempts, the alarm, and the ways out.
#include <gtest/gtest.h>

#include <vector>

#include "console/console.h"
#include "dialing/directory_fixture.h"
#include "settings/settings.h"

namespace telvaro::test {
namespace {

// Answers the n-th dial command with the n-th script: texts at ticks after the dial.
struct ScriptedModem {
  using Script = std::vector<std::pair<double, std::string>>;

  ScriptedModem(Scenario& scenario, std::vector<Script> scripts)
      : s(scenario), answers(std::move(scripts)) {
    s.line.onWrite = [this](std::string_view bytes) {
      if (bytes.find("ATDT") == std::string_view::npos) return;
      dialTicks.push_back(s.clock.ticks());
      if (dialTicks.size() <= answers.size())
        for (const auto& [after, text] : answers[dialTicks.size() - 1])
          s.remote(s.clock.ticks() + after, text);
    };
  }

  Scenario& s;
  std::vector<Script> answers;
  std::vector<double> dialTicks;
};

// A number dialled earlier in the run, and Alt-Q at tick 5.
void redialFrom(Scenario& s, std::string_view number = "555-1234") {
  s.startTerminal();
  s.at(3, [&s, number] {
    s.program.dialing.lastDialedNumber = number;
    s.program.dialing.lastDialedName = padded("BBS", 24);
    s.program.dialing.dialCommand = "ATDT";
  });
  s.press(5, key::altQ);
}

std::vector<FakeTone::Sounded> tonesOf(const Scenario& s, int hertz) {
  std::vector<FakeTone::Sounded> found;
  for (const auto& t : s.tone.tones)
    if (t.hertz == hertz) found.push_back(t);
  return found;
}

// Over a tty, whose bytes wait in the device until the program reads it, and over a line
// whose device pushes them into the queue.
TEST(Redial, EchoWaitsConnect1200RedialsConnectedRaisesTheAlarm) {
  for (bool tty : {false, true}) {
    SCOPED_TRACE(tty ? "tty" : "pushed");
    Scenario s;
    s.line.holdUntilRead(tty);
    redialFrom(s);
    ScriptedModem modem(
        s, {{{0.5, "ATDT555-1234\r"}, {200, "\r\nCONNECT 1200\r\n"}}, {{1, "\r\nCONNECTED\r\n"}}});
    std::string statusDuringAlarm;
    s.at(850, [&] { statusDuringAlarm = s.row(25); });
    s.type(900, "k");
    s.run();
    ASSERT_EQ(modem.dialTicks.size(), 2u);
    // The echo alone keeps the loop looking (40 ticks apart); CONNECT 1200 is no answer of
    // the remote, and the next attempt follows 19 steps of 20 ticks later.
    EXPECT_DOUBLE_EQ(modem.dialTicks[1] - modem.dialTicks[0], 40 + 90 + 2 * 40 + 90 + 19 * 20 + 2);
    EXPECT_EQ(statusDuringAlarm, "\x10 REMOTE COMPUTER ON LINE  *** HIT ANY KEY TO PROCEED ***");
    EXPECT_EQ(s.program.commands.callStartTime, timeAt(s, modem.dialTicks[1] + 40 + 90));
    // The alarm: 600 Hz then 900 Hz, 4 ticks each, until the key.
    const auto low = tonesOf(s, 600), high = tonesOf(s, 900);
    ASSERT_GE(low.size(), 2u);
    EXPECT_EQ(low.size(), high.size());
    EXPECT_EQ(low[0].ticks, 4);
    EXPECT_EQ(high[0].ticks, 4);
    EXPECT_EQ(tonesOf(s, 5000).size(), 2u) << "one chirp per attempt";
    EXPECT_EQ(s.line.written(), "F 3\rATDT555-1234\rATDT555-1234\r") << "the key was consumed";
    EXPECT_NE(s.screenText().find("===CONNECTED WITH BBS"), std::string::npos) << s.screenText();
    EXPECT_EQ(s.row(25), " " + std::string(helpText));
    const std::string first = s.row(1);
    EXPECT_EQ(first.substr(0, 13 + 24 + 4), "===REDIALING " + padded("BBS", 24) + " at ");
  }
}

// Over the network modem the echo and the result come in one read.
TEST(Redial, EchoAndResultInOneRead) {
  Scenario s;
  redialFrom(s, "127.0.0.1:2323");
  ScriptedModem modem(s, {{{0.1, "ATDT127.0.0.1:2323\r\r\nBUSY\r\n"}},
                          {{0.1, "ATDT127.0.0.1:2323\r\r\nCONNECTED\r\n"}}});
  s.type(2000, " ");
  s.run();
  EXPECT_EQ(modem.dialTicks.size(), 2u);
  EXPECT_NE(s.screenText().find("BUSY"), std::string::npos);
  EXPECT_NE(s.screenText().find("===CONNECTED WITH BBS"), std::string::npos) << s.screenText();
  EXPECT_NE(s.program.commands.callStartTime, "--");
}

TEST(Redial, OutcomeOfAResponse) {
  struct Case {
    const char* what;
    const char* connectPrompt;
    std::string response;
    bool connected;
  } cases[] = {
      {"busy", "CONNECTED", "\r\nBUSY\r\n", false},
      {"connect text within", "CONNECTED", "xx CONNECTED 2400", true},
      {"bit 7 set", "CONNECTED", "\r\n\xc3\xcf\xce\xce\xc5\xc3\xd4\xc5\xc4\r\n", true},
      {"empty prompt: any response", "", "\r\nNO CARRIER\r\n", true},
      {"prompt in lower case", "connected", "CONNECTED", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    s.writeDefaults({{setting::connectPrompt, c.connectPrompt}});
    redialFrom(s);
    ScriptedModem modem(s, {{{1, c.response}}, {{1, c.response}}});
    s.type(1000, " ");
    s.run();
    EXPECT_EQ(modem.dialTicks.size(), c.connected ? 1u : 2u);
    EXPECT_EQ(s.screenText().find("===CONNECTED WITH") != std::string::npos, c.connected);
    if (c.what == std::string("bit 7 set")) {
      EXPECT_NE(s.screenText().find("CONNECTED\n"), std::string::npos) << "shown without bit 7";
    }
  }
}

TEST(Redial, DelayCountsStepsOfTwentyTicks) {
  struct Case {
    const char* delay;
    int steps;
  } cases[] = {{"0", 1}, {"1", 1}, {"2", 1}, {"3", 2}, {"20", 19}, {"-5", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delay);
    Scenario s;
    s.writeDefaults({{setting::redialDelay, c.delay}});
    redialFrom(s);
    ScriptedModem modem(s, {{{1, "\r\nBUSY\r\n"}}, {{1, "\r\nBUSY\r\n"}}, {{1, "\r\nBUSY\r\n"}}});
    s.type(5 + 3 * (2 + 40 + 90 + c.steps * 20) - 10, " ");
    s.run();
    ASSERT_EQ(modem.dialTicks.size(), 3u);
    EXPECT_DOUBLE_EQ(modem.dialTicks[2] - modem.dialTicks[1], 40 + 90 + c.steps * 20 + 2);
  }
}

// A key while the loop waits for the modem or for the next attempt: two carriage returns
// abort a dial still under way, and the terminal comes back.
TEST(Redial, KeyTerminates) {
  struct Case {
    const char* what;
    double keyAt;
    std::vector<ScriptedModem::Script> modem;
  } cases[] = {
      {"waiting for the modem", 100, {{}}},
      {"waiting to redial", 200, {{{1, "NO CARRIER"}}}},
      {"an extended key", 100, {{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    redialFrom(s);
    ScriptedModem modem(s, c.modem);
    if (c.what == std::string("an extended key"))
      s.press(c.keyAt, key::f1);
    else
      s.type(c.keyAt, "q");
    s.type(c.keyAt + 100, "ab");
    s.run();
    EXPECT_EQ(modem.dialTicks.size(), 1u);
    EXPECT_EQ(s.line.written(), "F 3\rATDT555-1234\r\r\rab");
    EXPECT_EQ(s.row(1), "===REDIAL TERMINATED...back in terminal mode");
    EXPECT_EQ(s.row(2), "===Proceed ...");
    EXPECT_EQ(s.row(25), " " + std::string(helpText));
    EXPECT_EQ(s.beeps(), 1);
  }
}

// The line's tty away at Alt-Q: the dial command cannot go out, so the redial ends at
// once with its end text, row 25 says the line is away, and a key afterwards is typed
// to the terminal, not taken for the end of a redial.
TEST(Redial, LineAwayEndsTheRedial) {
  Scenario s;
  s.at(4, [&] { s.line.goAway(); });
  redialFrom(s);
  std::string status;
  s.at(40, [&] { status = s.row(25); });
  s.type(41, "k");
  s.run();
  EXPECT_EQ(status.substr(0, 10), "\x10LINE AWAY") << status;
  const std::string screen = s.screenText();
  const std::size_t ended =
      screen.find("===REDIAL TERMINATED...back in terminal mode\n===Proceed ...");
  EXPECT_NE(ended, std::string::npos) << screen;
  EXPECT_NE(screen.find("<<TIMEOUT>>"), std::string::npos) << "the reason";
  EXPECT_LT(screen.find("<<TIMEOUT>>"), ended);
  EXPECT_EQ(tonesOf(s, 5000).size(), 1u) << "one attempt";
  EXPECT_NE(screen.find("<<TIMEOUT>>", ended), std::string::npos) << "the key is typed to the line";
}

// An entry's name is shown as the page shows it, one cell a character: a carriage return
// (the "C/R subst." typed into it) as that character, other control codes highlighted;
// none of them beeps, moves the cursor or clears the screen.
TEST(Redial, ControlCodesInTheNameAreShownNotActedOn) {
  const std::string name = "Tom\rs\aBBS\f\x1b";
  const std::string shown = "Tom}sGBBSL[";
  Scenario s;
  s.dir.write("telvaro.dir", directoryWith({{4, {name, "555-4444"}}}));
  ScriptedModem modem(s, {{}, {{1, "\r\nCONNECTED\r\n"}}});
  s.startTerminal();
  atDirectory(s, 5, "4\r");
  std::string dialing;
  int beepsAfterDial = 0;
  s.at(40, [&] {
    dialing = s.screenText();
    beepsAfterDial = s.beeps();
  });
  s.press(50, 16);
  s.type(400, "k");
  s.run();
  ASSERT_EQ(modem.dialTicks.size(), 2u);
  EXPECT_EQ(dialing.substr(0, dialing.find('\n')), "===DIALING " + shown) << dialing;
  EXPECT_EQ(beepsAfterDial, 1) << "Alt-D's beep only";
  EXPECT_EQ(s.program.dialing.lastDialedName, padded(name, 24)) << "kept as stored";
  const std::string screen = s.screenText();
  EXPECT_NE(screen.find("===REDIALING " + shown + std::string(13, ' ') + " at "), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("===CONNECTED WITH " + shown), std::string::npos) << screen;
}

TEST(Redial, StatusLineWhileRedialing) {
  Scenario s;
  redialFrom(s);
  ScriptedModem modem(s, {{}});
  std::string status;
  s.at(50, [&] { status = s.row(25); });
  s.type(60, " ");
  s.run();
  EXPECT_EQ(status, "\x10 Redialing...  *** HIT ANY KEY TO TERMINATE ***  (redial started at " +
                        timeAt(s, 5) + ")");
}

}  // namespace
}  // namespace telvaro::test

// The terminal loop on fakes: what is typed goes out unchanged, what arrives is filtered
// and shown, both reach the printer.
#include "terminal/terminal.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/received.h"
#include "fkeys/fkeys.h"
#include "serial/serial.h"
#include "settings/settings.h"
#include "support/scenario.h"

namespace telvaro::test {
namespace {

TEST(TerminalLoop, StartsWithProceedAndShowsReceivedTextFromRowTwo) {
  Scenario s;
  s.startTerminal();
  s.remote(5, "hello\r\n");
  s.type(10, "AT\r");
  s.run();
  EXPECT_EQ(s.left(1), "===Proceed ...");
  EXPECT_EQ(s.left(2), "hello");
  EXPECT_EQ(s.row(25), " " + std::string(helpText));
  EXPECT_EQ(s.line.written(), "F 3\rAT\r");
  EXPECT_EQ(s.left(3), "");  // no echo by default
}

TEST(TerminalLoop, KeysGoOutUnchangedIncludingControls) {
  Scenario s;
  s.startTerminal();
  std::string keys = {'\x03', '\x1b', '\x00', '\x7f', '\x13', '\xe1'};
  for (std::size_t i = 0; i < keys.size(); ++i) s.key(5 + i, KeyValue(1, keys[i]));
  s.run();
  EXPECT_EQ(s.sentAfterSetup(), keys);
}

// The host terminal gets a change at once after a quiet frame, and once a frame while
// changes keep coming: with local echo, the remote's answer 5 ms after the key's echo is
// shown at once; a steady stream of bytes 3 ms apart is shown once a frame.
TEST(TerminalLoop, ChangesShowAtOnceAfterQuietAndOnceAFrameWhileTheyKeepComing) {
  Scenario s;
  s.writeDefaults({{setting::echo, "Y"}});
  s.startTerminal();
  s.type(20, "a");
  s.remote(20.1, "A");
  bool keyShown = false, answerShown = false;
  s.at(20.05, [&] { keyShown = s.display.shownGeneration == s.program.screen.generation(); });
  s.at(20.15, [&] { answerShown = s.display.shownGeneration == s.program.screen.generation(); });
  std::string echoRow;
  s.at(30, [&] { echoRow = s.left(2); });
  constexpr double streamStart = 40, streamTicks = 91;  // 5 seconds
  for (double t = streamStart; t < streamStart + streamTicks; t += 0.05) s.remote(t, "x");
  int framesBefore = 0, framesAfter = 0;
  s.at(streamStart - 1, [&] { framesBefore = s.display.frames; });
  s.at(streamStart + streamTicks, [&] { framesAfter = s.display.frames; });
  s.run();
  EXPECT_EQ(echoRow, "aA");
  EXPECT_TRUE(keyShown);
  EXPECT_TRUE(answerShown);
  const int frames = framesAfter - framesBefore;
  EXPECT_LE(frames, 5000 / 14 + 5) << "paced to one frame every 14 ms";
  EXPECT_GE(frames, 5000 / 14 / 2) << "and shown as it comes";
}

// Typed one by one, every key in the band beeps; pasted, the band's beeps are a short run.
TEST(TerminalLoop, WidthAlarmBeepsInABandOfTenColumns) {
  Scenario s;
  s.startTerminal();
  s.type(5, std::string(69, 'x'));
  for (int i = 0; i < 16; ++i) s.type(10 + 6 * i, "x");
  s.run();
  EXPECT_EQ(s.beeps(), 10);
  EXPECT_EQ(s.sentAfterSetup(), std::string(85, 'x'));

  Scenario pasted;
  pasted.startTerminal();
  for (int i = 0; i < 85; ++i) pasted.key(5, "x");
  pasted.run();
  EXPECT_EQ(pasted.beeps(), 4);
  EXPECT_EQ(pasted.sentAfterSetup(), std::string(85, 'x'));
}

// A carriage return anywhere in a key's text, typed or from a function key, sets the
// count to 0 whatever follows it in the text.
TEST(TerminalLoop, CarriageReturnResetsTheAlarmCount) {
  struct Case {
    const char* name;
    std::string f1;
  } cases[] = {{"typed", ""}, {"in a function key", "ab\rcd"}};
  for (const Case& c : cases) {
    Scenario s;
    std::string file = headerKeyRecord() + encodeKeyRecord(c.f1);
    for (int k = 2; k <= functionKeyCount; ++k) file += encodeKeyRecord("");
    s.dir.write("telvaro.key", file);
    s.startTerminal();
    s.type(5, std::string(69, 'x'));
    if (c.f1.empty())
      s.type(6, "\r");
    else
      s.press(6, key::f1);
    s.type(7, std::string(69, 'y'));
    s.run();
    EXPECT_EQ(s.beeps(), 0) << c.name;
    EXPECT_EQ(s.program.term.marginColumn, 69) << c.name;
  }
}

TEST(TerminalLoop, BackspaceCountsDownBelowZeroAndIsSent) {
  Scenario s;
  s.startTerminal();
  s.type(5, "\b\b");
  s.run();
  EXPECT_EQ(s.program.term.marginColumn, -2);
  EXPECT_EQ(s.sentAfterSetup(), "\b\b");
}

TEST(TerminalLoop, EchoShowsTypedTextAndErasesOnBackspace) {
  Scenario s;
  s.writeDefaults({{setting::echo, "Y"}});
  s.startTerminal();
  s.type(5, "abc\bd\rnext");
  s.run();
  EXPECT_EQ(s.left(2), "abd");
  EXPECT_EQ(s.left(3), "next");
}

TEST(TerminalLoop, LineFeedsAreDroppedFromTheScreen) {
  Scenario s;
  s.startTerminal();
  s.remote(5, "A\r\nB");
  s.run();
  EXPECT_EQ(s.left(2), "A");
  EXPECT_EQ(s.left(3), "B");
}

TEST(TerminalLoop, StripConvertPairsFromTheDefaults) {
  using setting::strip1, setting::replace1;
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> defaults;
    std::string received, shown;
  } cases[] = {
      {"carriage returns vanish", {{strip1, "13"}, {replace1, "0"}}, "A\rB\r\nC", "ABC"},
      {"three pairs, each on what the one before left",
       {{strip1, "97"},
        {replace1, "98"},
        {strip1 + 2, "98"},
        {replace1 + 2, "99"},
        {strip1 + 4, "99"},
        {replace1 + 4, "100"}},
       "abcz",
       "dddz"},
  };
  for (const Case& c : cases) {
    Scenario s;
    DefaultsTable table = builtInDefaults();
    for (const auto& [index, value] : c.defaults) table.value[index] = value;
    s.dir.write("telvaro.def", formatDefaultsFile(table));
    s.startTerminal();
    s.remote(5, c.received);
    s.run();
    EXPECT_EQ(s.left(2), c.shown) << c.name;
  }
}

TEST(TerminalLoop, ReceivedBackspaceErasesEvenAcrossRows) {
  Scenario s;
  s.startTerminal();
  s.remote(5, std::string(80, 'a') + "\b\bz");
  s.run();
  EXPECT_EQ(s.row(2), std::string(78, 'a') + "z");
}

TEST(TerminalLoop, ReceivedEscapeSequencesAreShownNotObeyed) {
  Scenario s;
  s.startTerminal();
  s.remote(5,
           "\x1b]0;title\a\x1b[2J\x9b"
           "1m");
  s.run();
  EXPECT_EQ(s.left(1), "===Proceed ...");
  EXPECT_EQ(s.left(2),
            "\x1b]0;title\x1b[2J\x9b"
            "1m");
  EXPECT_EQ(s.beeps(), 1);
}

TEST(TerminalLoop, ManyWaitingCharactersAreAllShownInChunks) {
  Scenario s;
  s.startTerminal();
  std::string text;
  for (int i = 0; i < 20; ++i) text += "line" + std::to_string(i) + std::string(45, '.') + "\r\n";
  s.remote(5, text);
  s.run();
  EXPECT_EQ(s.row(2).substr(0, 50), "line0" + std::string(45, '.'));
  EXPECT_EQ(s.row(21), "line19" + std::string(45, '.'));
}

TEST(TerminalLoop, XoffWhenTheQueueIsNearlyFullAndXonOnceDrained) {
  Scenario s;
  s.startTerminal();
  s.remote(5, std::string(8100, 'x'));
  s.run();
  std::string sent = s.sentAfterSetup();
  EXPECT_EQ(sent, "\x13\x11");
  EXPECT_FALSE(s.program.term.xoffSent);
}

// A line error with no character after it (a hang-up) is reported at once, once; one
// that came before the line was opened again is not reported at all.
TEST(TerminalLoop, LineErrorsWithoutCharactersAndAcrossAReopen) {
  Scenario s;
  s.startTerminal();
  s.at(5, [&] { s.line.flagLineError(); });
  s.at(6, [&] { EXPECT_EQ(s.left(2), "<<>>") << "reported without a key or a byte"; });
  s.press(10, key::altX);  // Alt-X: the question holds the terminal
  s.at(12, [&] {
    s.line.flagLineError();
    openSerialLine(s.program);
  });
  s.type(14, "n");
  s.remote(20, "ok");
  s.run();
  EXPECT_EQ(s.screenText().find("<<>>"), std::string::npos) << s.screenText();
  EXPECT_NE(s.screenText().find("===Proceed ...\nok"), std::string::npos) << s.screenText();
}

// The line's tty is unplugged and plugged in again: the hang-up is reported once, row 25
// says the line is away (again when a command ends), typed keys time out; once it is back,
// row 25 says so and the modem gets its set-up again before anything else.
TEST(TerminalLoop, ALineThatGoesAwayAndComesBack) {
  Scenario s;
  s.startTerminal();
  auto statusRow = [&](std::string_view text) { return "\x10" + std::string(text); };
  std::string awayRow;
  s.at(5, [&] { s.line.goAway(); });
  s.at(6, [&] {
    EXPECT_EQ(s.left(2), "<<>>") << "reported without a key or a byte";
    ASSERT_EQ(s.program.line.changedAt.size(), 8u);
    awayRow = statusRow("LINE AWAY since " + s.program.line.changedAt +
                        " - COM1: unplugged or hung up; waiting for it");
    EXPECT_EQ(s.row(25), awayRow);
  });
  s.type(8, "a");
  s.at(10, [&] { EXPECT_EQ(s.left(2), "<<>><<TIMEOUT>><<CHECK MODEM>>"); });
  s.press(11, key::altC);  // Alt-C: the screen cleared, the command ended
  s.at(14, [&] {
    EXPECT_EQ(s.row(1), "");
    EXPECT_EQ(s.row(25), awayRow);
  });
  s.at(20, [&] { s.line.comeBack(); });
  s.type(22, "b");
  s.run();
  EXPECT_EQ(s.row(25), statusRow("LINE BACK at " + s.program.line.changedAt +
                                 " - COM1: open again as it was"));
  EXPECT_EQ(s.sentAfterSetup(), "F 3\rb");
  EXPECT_EQ(s.screenText().find("<<>>", s.screenText().find("<<>>") + 1), std::string::npos);
}

TEST(TerminalLoop, PrintoutCopiesLinesAndLongTextPastTwoHundredTwenty) {
  Scenario s;
  s.startTerminal();
  s.printoutOnAt(2);
  s.remote(5, "one\r\ntw");
  s.remote(6, "o\r" + std::string(300, 'z'));
  s.run();
  // The 302 characters arrive as chunks of 255 and 47: the first passes 220 and is
  // printed, the rest waits for more.
  EXPECT_EQ(s.printers.output, "one\rtwo\r" + std::string(253, 'z'));
  EXPECT_EQ(s.program.term.printBuffer, std::string(47, 'z'));
}

TEST(PrintoutStep, BackspacesTakeTheCharacterBefore) {
  Scenario s;
  s.program.printChannel.printer = s.printers.open("LPT1:");
  struct {
    std::string buffer, printed, left;
  } cases[] = {
      {"ab\bc\r", "ac\r", ""}, {"\bx\r", "x\r", ""},  {"\b", "", "\b"},
      {"abc", "", "abc"},      {"a\b\b\r", "\r", ""},
  };
  for (const auto& c : cases) {
    s.printers.output.clear();
    s.program.term.printBuffer = c.buffer;
    printoutStep(s.program);
    EXPECT_EQ(s.printers.output, c.printed) << c.buffer;
    EXPECT_EQ(s.program.term.printBuffer, c.left) << c.buffer;
  }
}

TEST(StripConvert, SlotsApplyInOrder) {
  WorkingSettings w;
  w.stripCount = 2;
  w.stripChars = {"", "\r", "a"};
  w.replaceChars = {"", "\n", "a"};
  std::string text = "a\rb";
  stripConvert(w, text);
  EXPECT_EQ(text, "a\nb");
  w.replaceChars[2] = "";
  stripConvert(w, text);
  EXPECT_EQ(text, "\nb");
}

}  // namespace
}  // namespace telvaro::test

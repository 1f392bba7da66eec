// The command-key table: one row per extended key code (or range of codes) of the
// terminal. A row says which code the file commands see in commandCode and what runs.
#include "commands/commands.h"
#include "console/console.h"
#include "dialing/dialing.h"
#include "fkeys/fkeys.h"
#include "platform/pc_keys.h"
#include "settings/settings.h"
#include "transfer/transfer.h"

namespace telvaro {

namespace {

using Action = LoopEntry (*)(Program& p, int code);

struct CommandKey {
  int firstCode, lastCode;
  int recordedCode;  // commandCode for the file commands; 0: the key's own code
  Action run;
};

// A key that stands for text goes to the key step as if typed; no text, nothing sent.
LoopEntry asTyped(std::string text) {
  if (text.empty()) return {};
  return LoopEntry{Entry::KeyText, std::move(text)};
}

template <LoopEntry (*command)(Program&)>
LoopEntry plain(Program& p, int) {
  return command(p);
}

LoopEntry receiveKey(Program& p, int) {
  return p.transfer.receiveActive ? stopCapture(p) : startReceiveCommand(p);
}

LoopEntry transmitKey(Program& p, int) {
  return p.transfer.transmitActive ? stopTransmission(p, TransmissionEnd::Terminated)
                                   : startTransmitCommand(p);
}

LoopEntry functionKey(Program& p, int code) {
  return asTyped(functionKeyText(p.keys, code));
}

LoopEntry tempAltKey(Program& p, int code) {
  return asTyped(p.commands.tempKeys.text[code - key::alt1 + 1]);
}

// Split-screen operation is the terminal loop's own mode.
LoopEntry splitKey(Program&, int) {
  return LoopEntry{Entry::SplitToggle, {}};
}

// The NUL key sends NUL, as Ctrl-@ does on any terminal.
LoopEntry nulKey(Program&, int) {
  return asTyped(std::string(1, '\0'));
}

constexpr CommandKey commandKeys[] = {
    {key::left, key::left, 0, [](Program&, int) { return asTyped("\x1d"); }},
    {key::right, key::right, 0, [](Program&, int) { return asTyped("\x1c"); }},
    {key::nul, key::nul, 0, nulKey},
    {key::home, key::home, 0, plain<showCommandSummary>},
    {key::altR, key::altR, key::altR, receiveKey},
    {key::pgDn, key::pgDn, key::altR, receiveKey},
    {key::altT, key::altT, key::altT, transmitKey},
    {key::pgUp, key::pgUp, key::altT, transmitKey},
    {key::altV, key::altV, 0, plain<startViewCommand>},
    {key::altY, key::altY, 0, plain<startDeleteCommand>},
    {key::altS, key::altS, 0, plain<screenDump>},
    {key::altP, key::altP, 0, plain<parametersMenu>},
    {key::altF, key::altF, 0, plain<defaultsEditor>},
    {key::altD, key::altD, 0, plain<openDirectory>},
    {key::altQ, key::altQ, 0, plain<redialHandOff>},
    {key::altJ, key::altJ, 0, plain<openKeyDirectory>},
    {key::altK, key::altK, 0, plain<openKeyDirectory>},
    {key::f1, key::f10, 0, functionKey},
    {key::shiftF1, key::shiftF10, 0, functionKey},
    {key::ctrlF1, key::ctrlF10, 0, functionKey},
    {key::altF1, key::altF10, 0, functionKey},
    {key::alt1, key::alt0, 0, tempAltKey},
    {key::altEquals, key::altEquals, 0, plain<startAltKeyEntry>},
    {key::altZ, key::altZ, 0, plain<showElapsedTime>},
    {key::ctrlHome, key::ctrlHome, 0, splitKey},
    {key::altE, key::altE, 0, plain<echoToggle>},
    {key::altM, key::altM, 0, plain<messagesToggle>},
    {key::altU, key::altU, 0, plain<zmodemAutoToggle>},  // our own
    {key::ctrlPrtSc, key::ctrlPrtSc, 0, plain<printoutToggle>},
    {key::ctrlPgUp, key::ctrlPgUp, 0, plain<printoutToggle>},
    {key::altX, key::altX, 0, plain<exitCommand>},
    {key::altL, key::altL, 0, plain<loggedDriveCommand>},
    {key::altW, key::altW, 0, plain<widthAlarmCommand>},
    {key::altC, key::altC, 0, plain<clearScreenCommand>},
    {key::ctrlEnd, key::ctrlEnd, 0, plain<breakCommand>},
    {key::shiftTab, key::shiftTab, 0, plain<showBuildCode>},
    {key::altH, key::altH, 0, plain<showLineHealth>},  // our own
    {key::altI, key::altI, 0, plain<stampsToggle>},    // our own
    {key::altN, key::altN, 0, plain<hexViewKey>},      // our own
    {key::altG, key::altG, 0, plain<sessionLogKey>},   // our own
    {key::altB, key::altB, 0, plain<lineControlCommand>},  // our own
    {key::altA, key::altA, 0, plain<ansiToggle>},      // our own
};

// With the ANSI emulation on, the keys a host's full-screen programs read go to the line
// as their VT sequences: the arrows (Left and Right in place of the console's cursor codes
// 29 and 28), as ESC O A and so on once the host asked for them so (DECCKM), and End as
// the BBS programs' ESC [ K. F1 to F4 send PF1 to PF4 while they have no text of their
// own. Home, PgUp and PgDn keep their commands.
struct AnsiKey {
  int code;
  std::string_view sequence;
  bool unlessText;  // a function key with a text sends the text
  bool cursorKey;   // ESC O in place of ESC [ in the host's application mode
};
constexpr AnsiKey ansiKeys[] = {
    {key::up, "\x1b[A", false, true},    {key::down, "\x1b[B", false, true},
    {key::right, "\x1b[C", false, true}, {key::left, "\x1b[D", false, true},
    {key::end, "\x1b[K", false, false},  {key::f1, "\x1bOP", true, false},
    {key::f2, "\x1bOQ", true, false},    {key::f3, "\x1bOR", true, false},
    {key::f4, "\x1bOS", true, false},
};

// The sequence goes to the line as it is: not echoed (the host answers it on the screen)
// and not counted for the width alarm. Empty: not such a key now.
std::string ansiKey(Program& p, int code) {
  if (!p.ansi.on) return {};
  for (const AnsiKey& row : ansiKeys) {
    if (row.code != code || (row.unlessText && !functionKeyText(p.keys, code).empty())) continue;
    std::string sequence(row.sequence);
    if (row.cursorKey && p.ansi.ready && p.ansi.emulation.applicationCursorKeys())
      sequence[1] = 'O';
    return sequence;
  }
  return {};
}

const CommandKey* commandKey(int code) {
  for (const CommandKey& row : commandKeys)
    if (code >= row.firstCode && code <= row.lastCode) return &row;
  return nullptr;
}

}  // namespace

LoopEntry dispatchCommand(Program& p, int extendedCode) {
  p.term.savedRow = p.screen.row();
  p.term.savedColumn = p.screen.column();
  if (std::string vt = ansiKey(p, extendedCode); !vt.empty())
    return LoopEntry{Entry::Send, std::move(vt)};
  const CommandKey* row = commandKey(extendedCode);
  p.commands.commandCode =
      static_cast<std::int16_t>(row && row->recordedCode ? row->recordedCode : extendedCode);
  if (!row) return {};  // keys without a command are ignored
  LoopEntry next = row->run(p, extendedCode);
  // Whatever prompt the command ran has ended: half a key it left is not the terminal's.
  discardPendingKey(p);
  return next;
}

}  // namespace telvaro

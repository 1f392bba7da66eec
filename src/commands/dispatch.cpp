// The command-key table: one row per extended key code (or range of codes) of the
// terminal. A row says which code the file commands see in commandCode and what runs.
#include "commands/commands.h"
#include "console/console.h"
#include "dialing/dialing.h"
#include "fkeys/fkeys.h"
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
  return asTyped(p.commands.tempKeys.text[code - 119]);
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
    {75, 75, 0, [](Program&, int) { return asTyped("\x1d"); }},  // Left arrow
    {77, 77, 0, [](Program&, int) { return asTyped("\x1c"); }},  // Right arrow
    {3, 3, 0, nulKey},                                           // Ctrl-@
    {71, 71, 0, plain<showCommandSummary>},                      // Home
    {19, 19, 19, receiveKey},                                    // Alt-R
    {81, 81, 19, receiveKey},                                    // PgDn
    {20, 20, 20, transmitKey},                                   // Alt-T
    {73, 73, 20, transmitKey},                                   // PgUp
    {47, 47, 0, plain<startViewCommand>},                        // Alt-V
    {21, 21, 0, plain<startDeleteCommand>},                      // Alt-Y
    {31, 31, 0, plain<screenDump>},                              // Alt-S
    {25, 25, 0, plain<parametersMenu>},                          // Alt-P
    {33, 33, 0, plain<defaultsEditor>},                          // Alt-F
    {32, 32, 0, plain<openDirectory>},                           // Alt-D
    {16, 16, 0, plain<redialHandOff>},                           // Alt-Q
    {36, 36, 0, plain<openKeyDirectory>},                        // Alt-J
    {37, 37, 0, plain<openKeyDirectory>},                        // Alt-K
    {59, 68, 0, functionKey},                                    // F1 to F10
    {84, 93, 0, functionKey},                                    // Shift-F1 to Shift-F10
    {94, 103, 0, functionKey},                                   // Ctrl-F1 to Ctrl-F10
    {104, 113, 0, functionKey},                                  // Alt-F1 to Alt-F10
    {120, 129, 0, tempAltKey},                                   // Alt-1 to Alt-0
    {131, 131, 0, plain<startAltKeyEntry>},                      // Alt-=
    {44, 44, 0, plain<showElapsedTime>},                         // Alt-Z
    {119, 119, 0, splitKey},                                     // Ctrl-Home
    {18, 18, 0, plain<echoToggle>},                              // Alt-E
    {50, 50, 0, plain<messagesToggle>},                          // Alt-M
    {114, 114, 0, plain<printoutToggle>},                        // Ctrl-PrtSc
    {132, 132, 0, plain<printoutToggle>},                        // Ctrl-PgUp
    {45, 45, 0, plain<exitCommand>},                             // Alt-X
    {38, 38, 0, plain<loggedDriveCommand>},                      // Alt-L
    {17, 17, 0, plain<widthAlarmCommand>},                       // Alt-W
    {46, 46, 0, plain<clearScreenCommand>},                      // Alt-C
    {117, 117, 0, plain<breakCommand>},                          // Ctrl-End
    {15, 15, 0, plain<showBuildCode>},                           // Shift-Tab
    {35, 35, 0, plain<showLineHealth>},                          // Alt-H, our own
};

const CommandKey* commandKey(int code) {
  for (const CommandKey& row : commandKeys)
    if (code >= row.firstCode && code <= row.lastCode) return &row;
  return nullptr;
}

}  // namespace

LoopEntry dispatchCommand(Program& p, int extendedCode) {
  p.term.savedRow = p.screen.row();
  p.term.savedColumn = p.screen.column();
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

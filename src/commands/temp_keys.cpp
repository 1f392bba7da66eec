#include "commands/commands.h"

namespace telvaro {

// The temporary Alt-key entry comes with its command; until then nothing waits in it.
LoopEntry resumeTempKeyEntry(Program& p) {
  p.term.tempKeyResume = false;
  return {};
}

}  // namespace telvaro

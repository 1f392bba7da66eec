/*
 * Ends a command by saving the cursor and choosing where the terminal loop resumes.
 */
#include "transfer/command_end.h"

#include "console/console.h"
#include "program/program.h"
#include "transfer/transfer.h"

namespace telvaro {

LoopEntry endCommand(Program& p) {
  // Goes first: a failed reopening prints, which moves the cursor that is saved next.
  reopenCaptureFile(p);
  return returnToTerminal(p);
}

LoopEntry returnToTerminal(Program& p) {
  p.term.savedRow = p.screen.row();
  p.term.savedColumn = p.screen.column();
  refreshStatusLine(p);
  if (!p.commands.tempKeys.anySet()) return {};
  showCursor(p, true);
  return LoopEntry{Entry::ReceiveStep, {}};
}

}  // namespace telvaro

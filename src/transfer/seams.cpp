// The hand-overs of the file prompt to the transfers built on it. Each is a seam until its
// part is built: the work that builds one replaces its body here (or moves the function
// to its own folder and deletes it from this file).
#include "commands/commands.h"
#include "core/channels.h"
#include "core/command_end.h"
#include "core/console.h"
#include "core/program.h"
#include "transfer/transfer.h"

namespace telvaro {

// Until the transmission exists, the file goes back and the terminal goes on.
LoopEntry startTransmission(Program& p) {
  beep(p);
  reopenPrintChannel(p);
  return endCommand(p);
}

// Until XMODEM receive exists, the receive ends at once.
LoopEntry startXmodemReceive(Program& p) {
  return stopCapture(p);
}

// No transmission can be active until the transmission exists.
LoopEntry continueTransmission(Program& p) {
  p.transfer.transmitActive = false;
  return {};
}

}  // namespace telvaro

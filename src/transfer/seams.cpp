// The hand-overs of the file prompt to the transfers built on it. Each is a seam until its
// part is built: the work that builds one replaces its body here (or moves the function
// to its own folder and deletes it from this file).
#include "commands/commands.h"
#include "core/program.h"
#include "transfer/transfer.h"

namespace telvaro {

// Until XMODEM receive exists, the receive ends at once.
LoopEntry startXmodemReceive(Program& p) {
  return stopCapture(p);
}

// Until XMODEM transmission exists, the transmission ends at once.
LoopEntry startXmodemTransmit(Program& p) {
  return stopTransmission(p, TransmissionEnd::Terminated);
}

}  // namespace telvaro

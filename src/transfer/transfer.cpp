#include "transfer/transfer.h"

namespace telvaro {

// The transmit engines and the capture come with the file transfer commands; until then
// no transmission or capture can be active.
LoopEntry transmissionHandOff(Program& p) {
  p.transfer.transmitActive = false;
  return {};
}

void appendReceived(Program&, std::string_view) {}

void captureFlushStep(Program& p) {
  p.capture.holding = false;
}

}  // namespace telvaro

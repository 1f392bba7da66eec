// Commands built with their own features. Each is a seam until then: a beep, and the
// terminal goes on. The work that builds a command replaces its body here (or moves the
// function to its feature's folder and deletes it from this file).
#include "commands/commands.h"
#include "core/console.h"

namespace telvaro {

namespace {

LoopEntry notYetBuilt(Program& p) {
  beep(p);
  return {};
}

}  // namespace

LoopEntry stopTransmission(Program& p) {
  return notYetBuilt(p);
}

}  // namespace telvaro

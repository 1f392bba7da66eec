// The one error trap. Given a failure and the program's state it runs the first matching
// rule of its ordered list (messages and side effects) and says where the program goes on.
// The scope that owns that resume point catches and continues there; other scopes pass
// it outward as `ResumeAt`.
#pragma once

#include <cstdint>
#include <string>

#include "errors/failure.h"

namespace telvaro {

struct Program;

enum class Resume : std::uint8_t {
  StartupStep1,     // the program's start
  StartupStep5,     // load the defaults file again
  StartupStep6,     // the key wait, after the defaults were re-created
  StartupStep9,     // reload the function keys, reopen the line (screen cleared)
  PassStart,        // start of a terminal pass
  AfterPrintout,    // the terminal loop goes on after the printout step that failed
  NextDefaultStep,  // applying the defaults goes on with its next step
  FreeSpaceEnds,    // the free-space display ends without a figure
  FreeSpaceGoesOn,  // the free-space display shows the free space
  AfterListing,     // the file prompt goes on after the listing
  FilePrompt,       // the file prompt from its start
  ReceiveCommand,   // the receive command, which ends the capture
  ScreenDumpEnd,    // the end step of the screen dump
  XmodemReceiveRecovery,
  XmodemReceiveCancel,
  XmodemTransmitRecovery,
  DefaultsEditor,   // the defaults editor from its first setting
  DirectoryRevise,  // the directory editor's revise screen
  ViewEnd,          // the view's end-of-file step
  ProgramEnd,
};

// Thrown to carry a decided resume point out to the scope that owns it.
struct ResumeAt {
  Resume where;
};

// Thrown by endProgram once the program has been closed down; caught only by the
// program's outermost run.
struct ProgramEnded {
  int exitStatus = 0;
  std::string report;  // the final report of a fatal end, for the host terminal once restored
};

// The standard description of a failure code ("Device Timeout"), or "Unprintable error".
const char* failureDescription(int failureCode);

// statusText from the file-error texts; codes without one leave it as it was.
void setFileErrorText(Program& p, int failureCode);

// Runs the first matching rule and returns where the program continues. A failure while
// a rule runs ends the program with the standard report.
Resume errorTrap(Program& p, const Failure& failure);

// Closes the printer and the serial line; failures while closing are ignored (the
// program is ending or the device has already failed).
void closeEveryFile(Program& p);

// The common end: two empty lines, "(returning to DOS)", a pause of 50 ticks, every file
// and the serial line closed; then throws ProgramEnded.
[[noreturn]] void endProgram(Program& p);

}  // namespace telvaro

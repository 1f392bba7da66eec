// The resume points where the program goes on after a failure, the trap's own state, and
// the program's end as it travels out to the outermost run.
#pragma once

#include <cstdint>
#include <string>

namespace telvaro {

enum class Resume : std::uint8_t {
  StartupBegin,                 // the program's start
  StartupLoadDefaults,          // load the defaults file again
  StartupRestoreDefaults,       // the built-in defaults written without a word, then the key wait
  StartupReinitializeDefaults,  // the defaults re-created with the message, then the key wait
  StartupKeyWait,               // the key wait, after the defaults were re-created
  StartupLoadFunctionKeys,      // reload the function keys, reopen the line (screen cleared)
  StartupOpenLine,              // open the line, after the function keys
  PassStart,                    // start of a terminal pass
  AfterPrintout,                // the terminal loop goes on after the printout step that failed
  NextDefaultStep,              // applying the defaults goes on with its next step
  FreeSpaceEnds,                // the free-space display ends without a figure
  FreeSpaceGoesOn,              // the free-space display shows the free space
  AfterListing,                 // the file prompt goes on after the listing
  FilePrompt,                   // the file prompt from its start
  ReceiveCommand,               // the receive command, which ends the capture
  ScreenDumpEnd,                // the end step of the screen dump
  XmodemReceiveRecovery,
  XmodemReceiveCancel,
  XmodemTransmitRecovery,
  DefaultsEditor,   // the defaults editor from its first setting
  ParametersKept,   // the parameters menu ends with the parameters still in effect
  KeyDirectory,     // the key directory blanks its editing screen and shows its page
  DirectoryRevise,  // the directory editor's revise screen
  DirectoryEnd,     // the directory closed, back to the terminal
  ViewEnd,          // the view's end-of-file step
  CommandEnd,       // a file command whose file failed ends; the terminal goes on
  ProgramEnd,
};

// The trap's own state.
struct ErrorState {
  bool inTrap = false;  // a rule is running: a second failure is fatal
  // The final report of a non-recoverable end, for the host terminal once it is restored.
  std::string finalReport;
  // The signal that ended the program, 0 for an end of its own.
  int endingSignal = 0;
};

// Thrown by endProgram once the program has been closed down; caught only by the
// program's outermost run.
struct ProgramEnded {
  int exitStatus = 0;
  std::string report;  // the final report of a fatal end, for the host terminal once restored
  int signal = 0;      // the signal that ended it, raised again once the host is restored
};

}  // namespace telvaro

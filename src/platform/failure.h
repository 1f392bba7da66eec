// The one failure type. A failing operation throws it with a failure code from the
// program's own numbering (see errors.h); the innermost `atSite` scope it crosses stamps
// where it happened, and the error trap decides what follows.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace telvaro {

// Failure codes, numbered as the program's messages and the final report know them.
namespace code {
inline constexpr int illegalFunctionCall = 5;
inline constexpr int outOfMemory = 7;
inline constexpr int deviceTimeout = 24;
inline constexpr int deviceFault = 25;
inline constexpr int outOfPaper = 27;
inline constexpr int badFileNumber = 52;
inline constexpr int fileNotFound = 53;
inline constexpr int badFileMode = 54;
inline constexpr int fileAlreadyOpen = 55;
inline constexpr int deviceIoError = 57;
inline constexpr int fileAlreadyExists = 58;
inline constexpr int diskFull = 61;
inline constexpr int inputPastEnd = 62;
inline constexpr int badRecordNumber = 63;
inline constexpr int badFileName = 64;
inline constexpr int tooManyFiles = 67;
inline constexpr int deviceUnavailable = 68;
inline constexpr int bufferOverflow = 69;
inline constexpr int diskWriteProtect = 70;
inline constexpr int diskNotReady = 71;
inline constexpr int diskMediaError = 72;
}  // namespace code

// Where a failure happened, as far as the error trap's rules tell places apart.
// `Other` is any place no rule names; the detail text still says which operation failed.
enum class Site : std::uint8_t {
  None,
  StartupEarly,        // start-up before the function-key file, outside the defaults file itself
  DefaultsOpen,        // opening telvaro.def at start-up
  DefaultsRead,        // reading telvaro.def
  PrinterWidth,        // setting the printer's line width while applying the defaults
  StartupSerial,       // start-up opening the serial line or sending the modem set-up
  StartupKeys,         // start-up loading the function-key file
  PrintoutStep,        // the terminal loop's printout step
  PrintoutOn,          // switching printout on (opening the printer, sending its init)
  Terminal,            // the terminal loop
  DefaultsEditorLine,  // the defaults editor putting new line parameters in force
  DefaultsEditorSave,  // the defaults editor writing telvaro.def
  ParametersMenuLine,  // the parameters menu putting a set of line parameters in force
  KeyDirectoryFile,    // the function-key directory reading or writing telvaro.key
  DialEntryOpen,       // dialing an entry: opening the line with its parameters
  DialEntryStrip,      // dialing an entry: its strip/convert pairs
  DialManualLine,      // dialing a typed number: putting the default line in force
  FreeSpaceProbe,      // the free-space display probing a drive
  FileListing,         // listing the files that match a file name with wild cards
  FileSpecOpen,        // opening the file named at the file prompt
  FileRead,            // reading the file being transmitted, or taking it back for reading
  ScreenDumpOpen,      // opening the screen-dump file
  XmodemReceive,       // an XMODEM receive
  XmodemTransmit,      // an XMODEM transmission
  ViewFile,            // viewing a file
  DirectoryFile,       // opening, reading or writing telvaro.dir
  CaptureFile,         // writing the capture file, or opening it again after a borrow
  DeleteFile,          // reading the first lines of the file to delete, or deleting it
  ScreenDumpWrite,     // writing the screen-dump block
  Other,
};

// A short name for the site, used in the non-recoverable report.
const char* siteName(Site site);

struct Failure : std::exception {
  Failure(int failureCode, std::string what_, Site where = Site::None)
      : code(failureCode), detail(std::move(what_)), site(where) {}
  const char* what() const noexcept override { return detail.c_str(); }

  int code;
  std::string detail;  // the operation that failed, e.g. "open telvaro.def"
  Site site;
  // What the user is told about it besides the rule's own messages ("COM1: /dev/ttyUSB0
  // is in use by process 1234 (python3)."); empty for most.
  std::string notice;
};

[[noreturn]] inline void fail(int failureCode, std::string detail) {
  throw Failure(failureCode, std::move(detail));
}

// Runs `body`; a failure that leaves it without a site gets `site`, so the innermost
// scope names the place.
template <class Body>
decltype(auto) atSite(Site site, Body&& body) {
  try {
    return body();
  } catch (Failure& failure) {
    if (failure.site == Site::None) failure.site = site;
    throw;
  }
}

}  // namespace telvaro

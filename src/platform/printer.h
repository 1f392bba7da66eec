// The host's printers behind the reference machine's names "LPT1:", "LPT2:" and "PRN:"
// (any case). A binding dosdevices/lpt1, lpt2 or prn in the working directory leads to a
// device (a character device or FIFO, written without blocking and with a time-out) or a
// regular file (appended to; created when the binding leads to a name that does not
// exist yet). Without a binding the text goes to the system print spooler: `lp` from
// PATH, started without a shell, one job per opening, the job submitted at close.
//
// Every printer follows a carriage return with a line feed and starts a new line after
// `width` characters. Failures: 24 when the printer cannot be reached or does not take
// the text within the time-out (also for a name that is not a printer), 25 for a device
// fault (EIO), 27 out of paper (ENOSPC). setWidth on a name that is not a printer, or
// with a width outside 0 to 255, fails with 5.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace telvaro {

// "lpt1", "lpt2" or "prn" for a printer name of any case; none for anything else.
std::optional<std::string> printerBindingName(std::string_view name);

// The line ends a printer adds: LF after every CR, CR LF before a character that would
// pass `width` characters since the last line end (0: no limit).
class PrinterLines {
 public:
  explicit PrinterLines(int width) : width_(width) {}
  std::string shape(std::string_view bytes);

 private:
  int width_;
  int column_ = 0;
};

class HostPrinters : public Printers {
 public:
  explicit HostPrinters(std::filesystem::path workingDirectory,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

  void setWidth(std::string_view name, int width) override;
  std::unique_ptr<Printer> open(std::string_view name) override;

 private:
  std::filesystem::path root_;
  std::chrono::milliseconds timeout_;
  std::map<std::string, int> widths_;  // by binding name; absent or 0: no limit
};

}  // namespace telvaro

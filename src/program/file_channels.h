// The two file channels the commands share: the print channel (the printer, and the file
// being transmitted, viewed or deleted) and the capture channel.
#pragma once

#include <memory>

#include "platform/disk.h"
#include "platform/platform.h"

namespace telvaro {

struct PrintChannel {
  std::unique_ptr<Printer> printer;  // open while printout is on
  DiskFile file;                     // the transmitted, viewed or deleted file
};

struct CaptureChannel {
  DiskFile file;  // its name is the capture file's; empty while closed
};

}  // namespace telvaro

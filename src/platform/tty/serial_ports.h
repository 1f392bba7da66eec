// The host's serial ports under the reference machine's names. "COM1:" and "COM2:" bind
// through the symlinks dosdevices/com1 and dosdevices/com2 of the working directory to
// host ttys; a binding given for the run (the command line) comes before the folder's.
// Without a binding COM1: is the built-in network modem, when one is given; anything else
// without a binding, and a binding that leads nowhere, is failure 68. A tty is reached by
// the binding's name, so a device that goes away and comes back by that name is found
// again; it is locked in `lockDirectory` (see port_lock.h).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/command_line.h"
#include "platform/platform.h"
#include "platform/tty/port_lock.h"

namespace telvaro {

class HostSerialPorts : public SerialPorts {
 public:
  using DeviceFactory = std::function<std::unique_ptr<SerialDevice>()>;

  explicit HostSerialPorts(std::filesystem::path workingDirectory, DeviceFactory networkModem = {},
                           PortBindings forTheRun = {},
                           std::filesystem::path lockDirectory = systemLockDirectory);

  // Names are taken in any case ("com1:" is "COM1:").
  std::unique_ptr<SerialDevice> device(std::string_view name) override;

  // The binding of a name for the run, else its dosdevices entry, when there is one (it
  // may lead nowhere).
  std::optional<std::filesystem::path> binding(std::string_view name) const;

 private:
  std::filesystem::path root_;
  DeviceFactory networkModem_;
  PortBindings forTheRun_;
  std::filesystem::path lockDirectory_;
};

}  // namespace telvaro

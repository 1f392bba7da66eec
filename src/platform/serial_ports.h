// The host's serial ports under the reference machine's names. "COM1:" and "COM2:" bind
// through the symlinks dosdevices/com1 and dosdevices/com2 of the working directory to
// host ttys. Without a binding COM1: is the built-in network modem, when one is given;
// anything else without a binding, and a binding that leads nowhere, is failure 68.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace telvaro {

class HostSerialPorts : public SerialPorts {
 public:
  using DeviceFactory = std::function<std::unique_ptr<SerialDevice>()>;

  explicit HostSerialPorts(std::filesystem::path workingDirectory, DeviceFactory networkModem = {});

  // Names are taken in any case ("com1:" is "COM1:").
  std::unique_ptr<SerialDevice> device(std::string_view name) override;

  // The dosdevices entry for a name, when there is one (it may lead nowhere).
  std::optional<std::filesystem::path> binding(std::string_view name) const;

 private:
  std::filesystem::path root_;
  DeviceFactory networkModem_;
};

}  // namespace telvaro

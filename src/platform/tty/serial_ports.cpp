/*
 * Turns a port name into a device in two steps: binding() finds the path the name is tied to, and
 * device() resolves that path to a character device and wraps it in a TtySerialDevice. The folder
 * is read anew on each lookup that reaches it, so a changed link counts from the next call. No tty
 * is opened or locked here; the lock directory is only passed on.
 */
#include "platform/tty/serial_ports.h"

#include <algorithm>
#include <array>
#include <string>
#include <system_error>

#include "platform/failure.h"
#include "platform/tty/tty_serial.h"
#include "text/text.h"

namespace telvaro {

namespace {

struct PortName {
  std::string_view name;     // as the settings give it
  std::string_view binding;  // the entry in dosdevices/
  bool networkModem;         // the built-in modem stands in without a binding
};
constexpr std::array<PortName, 2> portNames = {{{"COM1:", "com1", true}, {"COM2:", "com2", false}}};

const PortName* findPort(std::string_view name) {
  for (const PortName& port : portNames)
    if (sameIgnoringCase(port.name, name)) return &port;
  return nullptr;
}

[[noreturn]] void unavailable(std::string_view name, std::string_view why) {
  fail(code::deviceUnavailable, "serial port " + std::string(name) + " " + std::string(why));
}

}  // namespace

HostSerialPorts::HostSerialPorts(std::filesystem::path workingDirectory, DeviceFactory networkModem,
                                 PortBindings forTheRun, std::filesystem::path lockDirectory)
    : root_(std::move(workingDirectory)),
      networkModem_(std::move(networkModem)),
      forTheRun_(std::move(forTheRun)),
      lockDirectory_(std::move(lockDirectory)) {}

std::optional<std::filesystem::path> HostSerialPorts::binding(std::string_view name) const {
  const PortName* port = findPort(name);
  if (!port) return std::nullopt;
  // Looked up by the table's spelling, so a request for "com1:" finds the key "COM1:".
  if (auto given = forTheRun_.find(port->name); given != forTheRun_.end())
    return root_ / given->second;  // a relative name counts from the working directory
  const std::filesystem::path folder = root_ / "dosdevices";
  std::error_code error;
  // The lower-case entry first; an entry in other case is found as well.
  std::filesystem::path exact = folder / port->binding;
  // symlink_status looks at the link itself, so a dangling link is still returned and device() can
  // say that it leads nowhere.
  if (std::filesystem::symlink_status(exact, error).type() !=
          std::filesystem::file_type::not_found &&
      !error)
    return exact;
  // A missing folder sets error, which skips the loop: the name then counts as unbound.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error))
    if (sameIgnoringCase(it->path().filename().string(), port->binding)) return it->path();
  return std::nullopt;
}

std::unique_ptr<SerialDevice> HostSerialPorts::device(std::string_view name) {
  const PortName* port = findPort(name);
  if (!port) unavailable(name, "no such port");
  std::optional<std::filesystem::path> entry = binding(name);
  if (!entry) {
    // Reached only without an entry, so a broken link fails below and is not hidden by the modem.
    if (port->networkModem && networkModem_) return networkModem_();
    unavailable(name, "no binding in dosdevices");
  }
  std::error_code error;
  std::filesystem::path target = std::filesystem::canonical(*entry, error);
  if (error) unavailable(name, entry->string() + " leads nowhere");
  // Any character device passes, /dev/null included; the isatty check comes when the line is
  // opened.
  if (!std::filesystem::is_character_file(target, error))
    unavailable(name, target.string() + " is not a terminal");
  TtyOptions options;
  // The unresolved path goes along because the device traces it again after a hang-up, when it may
  // lead to another node.
  options.binding = *entry;
  options.portName = std::string(port->name);
  options.lockDirectory = lockDirectory_;
  return std::make_unique<TtySerialDevice>(target, options);
}

}  // namespace telvaro

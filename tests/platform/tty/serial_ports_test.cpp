// Serial port names bound through dosdevices/ in a real temporary working directory.
#include "platform/tty/serial_ports.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/failure.h"
#include "platform/tty/tty_serial.h"
#include "support/pty.h"

namespace telvaro {
namespace {

namespace fs = std::filesystem;

// Each test gets its own working directory and pty, so bindings made in one can't be seen by
// another.
class SerialPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable string, and
    // it holds the real name only after the call.
    std::string pattern = (fs::temp_directory_path() / "telvaro-ports-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    fs::create_directory(root / "dosdevices");
    ASSERT_TRUE(pty.ok());
  }
  // remove_all deletes the symbolic links themselves and does not follow them, so the ttys they
  // point to are untouched.
  void TearDown() override { fs::remove_all(root); }

  // The target need not exist, which lets a test make a dangling binding.
  void bind(const char* entry, const fs::path& target) {
    fs::create_symlink(target, root / "dosdevices" / entry);
  }
  // Gives 0 when a device is made, and the device is dropped unopened. Exceptions other than
  // Failure pass through and fail the test.
  int failureOf(HostSerialPorts& ports, const char* name) {
    try {
      ports.device(name);
    } catch (const Failure& failure) {
      return failure.code;
    }
    return 0;
  }
  // An empty path means that the device is null or not a TtySerialDevice. The path is read without
  // opening anything.
  fs::path ttyOf(HostSerialPorts& ports, const char* name) {
    std::unique_ptr<SerialDevice> device = ports.device(name);
    auto* tty = dynamic_cast<TtySerialDevice*>(device.get());
    return tty ? tty->path() : fs::path();
  }

  fs::path root;
  test::PtyPair pty;
};

TEST_F(SerialPortsTest, NamesBindThroughDosdevicesInAnyCase) {
  bind("com1", pty.slavePath());
  HostSerialPorts ports(root);
  EXPECT_EQ(ttyOf(ports, "COM1:"), fs::canonical(pty.slavePath()));
  EXPECT_EQ(ttyOf(ports, "com1:"), fs::canonical(pty.slavePath()));

  // The bound tty is the line.
  ReceiveQueue queue;
  // Declared after the queue that open is given, so the device is destroyed first.
  std::unique_ptr<SerialDevice> device = ports.device("COM1:");
  device->open({300, 'E', 7, 1, true, false}, queue);
  device->write("ATZ\r");
  EXPECT_EQ(pty.receive(4), "ATZ\r");
  device->close();

  // An entry written in upper case is found as well.
  fs::create_symlink(pty.slavePath(), root / "dosdevices" / "COM2");
  EXPECT_EQ(ttyOf(ports, "COM2:"), fs::canonical(pty.slavePath()));
}

TEST_F(SerialPortsTest, WithoutABindingOnlyCom1HasTheNetworkModem) {
  int modemsMade = 0;
  HostSerialPorts withModem(root, [&] {
    ++modemsMade;
    // This path only marks the device as the factory's; it is never opened, so it need not exist.
    return std::unique_ptr<SerialDevice>(new TtySerialDevice("/network-modem"));
  });
  EXPECT_EQ(ttyOf(withModem, "COM1:"), fs::path("/network-modem"));
  EXPECT_EQ(modemsMade, 1);
  EXPECT_EQ(failureOf(withModem, "COM2:"), code::deviceUnavailable);

  HostSerialPorts withoutModem(root);
  EXPECT_EQ(failureOf(withoutModem, "COM1:"), code::deviceUnavailable);
  // The count is still 1, so neither the refused COM2: nor the ports object without a factory made
  // another modem.
  EXPECT_EQ(modemsMade, 1);
}

TEST_F(SerialPortsTest, BindingsThatLeadNowhereAreUnavailable) {
  std::ofstream(root / "plain.txt") << "not a tty";
  bind("com1", root / "missing-tty");
  bind("com2", root / "plain.txt");
  int modemsMade = 0;
  // Counts its calls and returns no device; the check at the end needs only the count.
  HostSerialPorts ports(root, [&] {
    ++modemsMade;
    return std::unique_ptr<SerialDevice>();
  });
  // COM1: has a dangling link, COM2: leads to a regular file and COM3: has no entry. The other
  // names must give the same failure code.
  for (const char* name : {"COM1:", "COM2:", "COM3:", "LPT1:", "COM1", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(failureOf(ports, name), code::deviceUnavailable);
  }
  // A binding that is broken is not silently replaced by the network modem.
  EXPECT_EQ(modemsMade, 0);
}

}  // namespace
}  // namespace telvaro

// Builds the real platform in the current directory and hands it to the program.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/program.h"
#include "core/startup.h"
#include "errors/failure.h"
#include "platform/disk.h"
#include "platform/host_console.h"
#include "platform/linux_clock.h"
#include "platform/net_modem.h"
#include "platform/printer.h"
#include "platform/serial_ports.h"

int main() {
  using namespace telvaro;
  std::error_code error;
  std::filesystem::path here = std::filesystem::current_path(error);
  if (error) {
    std::fprintf(stderr, "telvaro: no current directory: %s\n", error.message().c_str());
    return 1;
  }
  std::string report;
  int status = 1;
  try {
    HostConsole console;
    LinuxClock clock(console.inputFd(), console.signalFd());
    HostSerialPorts serialPorts(here, [] { return makeNetworkModem(); });
    HostPrinters printers(here);
    Disk disk(here);
    Platform platform{console, console, console, clock, serialPorts, printers, disk};
    Program program(platform);
    status = runProgram(program);
    report = program.errors.finalReport;
  } catch (const Failure& failure) {
    std::fprintf(stderr, "telvaro: %s (failure %d)\n", failure.what(), failure.code);
    return 1;
  }
  // The console is restored by now, so the report stays on the host terminal.
  if (!report.empty()) std::fprintf(stderr, "telvaro: %s\n", report.c_str());
  return status;
}

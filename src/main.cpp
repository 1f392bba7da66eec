// Builds the real platform in the current directory and hands it to the program.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "console/bench_view.h"
#include "program/program.h"
#include "terminal/startup.h"
#include "platform/command_line.h"
#include "platform/disk.h"
#include "platform/ending.h"
#include "platform/failure.h"
#include "platform/host/host_console.h"
#include "platform/linux_clock.h"
#include "platform/netmodem/net_modem.h"
#include "platform/printer.h"
#include "platform/tty/serial_ports.h"

namespace {

// --help, --version and bad arguments are answered before anything is started; for a run
// the bindings of the command line. Returns the exit status when there is nothing to run.
std::optional<int> answerCommandLine(int argc, char** argv, telvaro::CommandLine& run) {
  using telvaro::CommandLine;
  const CommandLine line = telvaro::parseCommandLine(
      std::vector<std::string_view>(argv + std::min(argc, 1), argv + argc));
  switch (line.action) {
    case CommandLine::Action::Help:
      std::fputs(telvaro::usageText().c_str(), stdout);
      return 0;
    case CommandLine::Action::Version:
      std::printf("telvaro %s\n", TELVARO_VERSION);
      return 0;
    case CommandLine::Action::Usage:
      std::fprintf(stderr, "telvaro: %s\n%s", line.error.c_str(), telvaro::usageText().c_str());
      return 2;
    case CommandLine::Action::Run:
      break;
  }
  run = line;
  return std::nullopt;
}

// The bench views the command line asked for; a log that cannot be opened ends the run
// before it starts, with the reason.
void applyBenchOptions(telvaro::Program& p, const telvaro::BenchOptions& bench) {
  using telvaro::StampMode;
  p.bench.stamps = bench.timestamps == 0   ? StampMode::Off
                   : bench.timestamps == 1 ? StampMode::Screen
                                           : StampMode::ScreenAndCapture;
  p.bench.hexOn = bench.hex;
  p.bench.logPath = bench.log;
  p.bench.logStamped = bench.logTime;
  if (bench.log.empty()) return;
  const std::string error = telvaro::startSessionLog(p);
  if (!error.empty()) throw telvaro::Failure(telvaro::code::fileNotFound, error);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace telvaro;
  CommandLine run;
  if (std::optional<int> status = answerCommandLine(argc, argv, run)) return *status;
  const PortBindings& ports = run.ports;
  const BenchOptions& bench = run.bench;
  // Past a file-size limit (ulimit -f) a write fails as on a full disk, which the program
  // reports and survives; the signal's default would end it with captured text unwritten.
  std::signal(SIGXFSZ, SIG_IGN);
  std::error_code error;
  std::filesystem::path here = std::filesystem::current_path(error);
  if (error) {
    std::fprintf(stderr, "telvaro: no current directory: %s\n", error.message().c_str());
    return 1;
  }
  std::string report;
  int status = 1;
  int endingSignal = 0;
  try {
    HostConsole console;
    LinuxClock clock(console.inputFd(), console.signalFd());
    HostSerialPorts serialPorts(
        here, [] { return makeNetworkModem(); }, ports);
    HostPrinters printers(here);
    Disk disk(here);
    Platform platform{console, console, console, clock, serialPorts, printers, disk};
    Program program(platform);
    applyBenchOptions(program, bench);
    program.options.zmodemAutoStart = run.zmodemAutoStart;
    // The line's speed and controls asked for on the command line.
    program.settings.runSpeeds = run.speeds;
    program.line.atStart = run.lineActions;
    program.line.watchLines = run.watchLines;
    program.ansi.on = run.ansi;
    if (run.ansiVt) program.ansi.flavour = AnsiFlavour::Vt;
    status = runProgram(program);
    report = program.errors.finalReport;
    endingSignal = program.errors.endingSignal;
  } catch (const Failure& failure) {
    std::fprintf(stderr, "telvaro: %s (failure %d)\n", failure.what(), failure.code);
    return 1;
  }
  // The console is restored by now, so the report stays on the host terminal.
  if (!report.empty()) std::fprintf(stderr, "telvaro: %s\n", report.c_str());
  // Ended by a signal, the program still dies of it, as its parent expects: what exit()
  // would have undone is undone first.
  if (endingSignal != 0) {
    runEndingActions();
    std::signal(endingSignal, SIG_DFL);
    std::raise(endingSignal);
  }
  return status;
}

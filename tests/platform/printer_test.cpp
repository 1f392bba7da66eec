// The host printers on real files, FIFOs, devices and a spooler started from PATH.
#include "platform/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/failure.h"

namespace telvaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

void writeFile(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Returns 0 when the body throws nothing, so a test that expects a failure code also fails if the
// call succeeds. An exception of another type is not caught here and fails the test by itself.
template <class Body>
int failureCodeOf(Body&& body) {
  try {
    body();
  } catch (const Failure& failure) {
    return failure.code;
  }
  return 0;
}

// Each test gets a temporary folder with a dosdevices folder inside, where a symlink named after a
// printer is its binding. A printer without a link goes to the spooler instead.
class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/telvaro-printer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    fs::create_directory(dir / "dosdevices");
  }
  void TearDown() override {
    // Only spoolerPath fills savedPath. PATH belongs to the whole process, so it has to be put
    // back before another test runs.
    if (savedPath) setenv("PATH", savedPath->c_str(), 1);
    // A symlink is removed itself and not followed, so a binding to a device or to this same
    // folder does no harm here.
    fs::remove_all(dir);
  }
  // The device is the bare lower-case name, such as lpt1 without its colon. The target need not
  // exist.
  void bind(std::string_view device, const fs::path& target) {
    fs::create_symlink(target, dir / "dosdevices" / device);
  }
  // PATH holds only a folder of the test's own; `lp` is there when a script is given.
  void spoolerPath(std::string_view lpScript) {
    // Call this once per test: a second call would save the test's own PATH as the one to restore.
    savedPath = getenv("PATH") ? getenv("PATH") : "";
    fs::create_directory(dir / "bin");
    if (!lpScript.empty()) {
      writeFile(dir / "bin" / "lp", lpScript);
      fs::permissions(dir / "bin" / "lp", fs::perms::owner_all);
    }
    // Scripts must name their programs in full, as in /bin/cat, because a plain cat is not found
    // in this PATH.
    setenv("PATH", (dir / "bin").c_str(), 1);
  }

  fs::path dir;
  std::optional<std::string> savedPath;
};

TEST(PrinterLinesTest, LineEndsAndWidth) {
  // The text with a zero byte is given an explicit length, since a view made from a plain literal
  // would end at that byte. The last case shows that a bare line feed passes through alone but
  // restarts the count: cde fits in width 3 and the break comes before f.
  struct Case {
    int width;
    std::string_view in, out;
  } cases[] = {
      {0, "abc\rdef\r", "abc\r\ndef\r\n"},
      {0, std::string_view("a\rb\0c", 5), std::string_view("a\r\nb\0c", 6)},
      {5, "abcdefghijkl\r", "abcde\r\nfghij\r\nkl\r\n"},
      {5, "abcde\r", "abcde\r\n"},  // a full line and its own CR: no empty line
      {3, "ab\rcdef", "ab\r\ncde\r\nf"},
      {3, "ab\ncdef", "ab\ncde\r\nf"},
  };
  for (const Case& c : cases) {
    PrinterLines lines(c.width);
    EXPECT_EQ(lines.shape(c.in), c.out) << c.width << " " << c.in;
  }
  PrinterLines pieces(4);  // the count goes on across writes
  std::string out = pieces.shape("ab");
  // The first piece leaves the count at 2, so only c and d still fit in width 4 and the break
  // falls before e.
  out += pieces.shape("cdef");
  EXPECT_EQ(out, "abcd\r\nef");
}

TEST(PrinterNamesTest, PrinterNamesOfAnyCase) {
  EXPECT_EQ(printerBindingName("LPT1:"), "lpt1");
  EXPECT_EQ(printerBindingName("lpt2:"), "lpt2");
  EXPECT_EQ(printerBindingName("Prn:"), "prn");
  for (std::string_view other : {"LPT3:", "LPT1", "COM1:", "", "PRN: "})
    EXPECT_FALSE(printerBindingName(other)) << other;
}

TEST_F(PrinterTest, FileBindingIsAppendedWithLineEndsAndWidth) {
  writeFile(dir / "out.txt", "old\r\n");
  bind("lpt1", dir / "out.txt");
  HostPrinters printers(dir);
  // The width is set under a lower-case name and the printer opened under an upper-case one, so
  // both must reach the same setting.
  printers.setWidth("lpt1:", 10);
  auto printer = printers.open("LPT1:");
  printer->write("\x1b[2Jhello\r");
  printer->write("0123456789ABC\r");
  printer->close();
  // The first line has 4 characters of escape sequence and 5 of text, 9 in all, so it stays whole
  // at width 10. The second breaks after the digit 9.
  EXPECT_EQ(readFile(dir / "out.txt"), "old\r\n\x1b[2Jhello\r\n0123456789\r\nABC\r\n");
}

TEST_F(PrinterTest, WidthZeroOr255MeansNoLimitAndBadWidthsFail) {
  bind("prn", dir / "new.txt");  // a binding to a file not yet there creates it
  HostPrinters printers(dir);
  printers.setWidth("PRN:", 3);
  // If the width of 3 were still in force, the file would hold abc, def and gh on separate lines.
  printers.setWidth("PRN:", 255);
  auto printer = printers.open("prn:");
  printer->write("abcdefgh\r");
  printer->close();
  EXPECT_EQ(readFile(dir / "new.txt"), "abcdefgh\r\n");

  EXPECT_EQ(failureCodeOf([&] { printers.setWidth("COM1:", 80); }), code::illegalFunctionCall);
  EXPECT_EQ(failureCodeOf([&] { printers.setWidth("LPT1:", 256); }), code::illegalFunctionCall);
  EXPECT_EQ(failureCodeOf([&] { printers.setWidth("LPT1:", -1); }), code::illegalFunctionCall);
}

TEST_F(PrinterTest, UnreachablePrintersTimeOut) {
  mkfifo((dir / "nobody").c_str(), 0600);  // no reader: the open itself fails
  bind("lpt1", dir / "nobody");
  bind("lpt2", dir);  // a directory is no printer
  bind("prn", dir / "missing" / "file");
  HostPrinters printers(dir);
  // COM1: and A: are not printer names at all, yet they fail with the same code as a printer that
  // cannot be reached.
  for (std::string_view name : {"LPT1:", "LPT2:", "PRN:", "COM1:", "A:"})
    EXPECT_EQ(failureCodeOf([&] { printers.open(name); }), code::deviceTimeout) << name;
}

TEST_F(PrinterTest, PrinterThatStopsTakingTextTimesOut) {
  ASSERT_EQ(mkfifo((dir / "stalled").c_str(), 0600), 0);
  // O_NONBLOCK lets this open return before there is a writer. The reader must exist before the
  // printer is opened, or that open would fail as in the test above.
  int reader = ::open((dir / "stalled").c_str(), O_RDONLY | O_NONBLOCK);  // never read
  ASSERT_GE(reader, 0);
  bind("lpt1", dir / "stalled");
  HostPrinters printers(dir, 100ms);
  auto printer = printers.open("LPT1:");
  printer->write("fits in the pipe\r");
  auto start = std::chrono::steady_clock::now();
  // One mebibyte is far more than the 64 KiB a Linux pipe holds by default, so the write must
  // stall and run into the 100 ms limit.
  EXPECT_EQ(failureCodeOf([&] { printer->write(std::string(1 << 20, 'x')); }), code::deviceTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  ::close(reader);
  // The reader gone, the next write meets a broken pipe: a failure, not a signal.
  EXPECT_EQ(failureCodeOf([&] { printer->write("more\r"); }), code::deviceTimeout);
}

TEST_F(PrinterTest, FullDeviceIsOutOfPaper) {
  // Linux lets /dev/full be opened but answers each write with "no space left", so the failure
  // shows at the write and not at the open.
  bind("prn", "/dev/full");
  HostPrinters printers(dir);
  auto printer = printers.open("PRN:");
  EXPECT_EQ(failureCodeOf([&] { printer->write("x\r"); }), code::outOfPaper);
}

TEST_F(PrinterTest, DeviceErrorIsDeviceFault) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  bind("lpt2", name);
  HostPrinters printers(dir);
  // Open the printer before closing the pair: it needs its own descriptor on the terminal, whose
  // name goes away with the master.
  auto printer = printers.open("LPT2:");
  ::close(slave);
  ::close(master);  // the other side hung up: writes now fail with EIO
  EXPECT_EQ(failureCodeOf([&] { printer->write("x\r"); }), code::deviceFault);
}

TEST_F(PrinterTest, WithoutBindingEachSessionIsOneSpoolerJob) {
  const fs::path jobs = dir / "jobs.txt";
  // The script copies its input until the end and only then adds the job line, so each such line
  // marks one finished run of lp.
  spoolerPath("#!/bin/sh\n/bin/cat >> '" + jobs.string() + "'\necho job >> '" + jobs.string() +
              "'\necho 'request id is x' \n");
  HostPrinters printers(dir);
  printers.setWidth("LPT1:", 4);
  for (std::string_view text : {"first line\r", "second\r"}) {
    auto printer = printers.open("LPT1:");
    printer->write(text);
    printer->close();
  }
  // At width 4 the first text breaks into "firs", "t li" and "ne". The file is read straight after
  // the last close, so close must not return before the script has finished.
  EXPECT_EQ(readFile(jobs), "firs\r\nt li\r\nne\r\njob\nseco\r\nnd\r\njob\n");
}

TEST_F(PrinterTest, MissingOrFailingSpoolerTimesOut) {
  spoolerPath("");
  HostPrinters printers(dir, 200ms);
  // With no lp in PATH the open itself fails. In the two cases below the open succeeds and the
  // failure comes later.
  EXPECT_EQ(failureCodeOf([&] { printers.open("PRN:"); }), code::deviceTimeout);

  // A spooler that refuses the job at once: the text meets a closed pipe.
  writeFile(dir / "bin" / "lp", "#!/bin/sh\nexit 1\n");
  fs::permissions(dir / "bin" / "lp", fs::perms::owner_all);
  auto refused = printers.open("PRN:");
  // The text is larger than the pipe can hold, so it cannot simply vanish into the buffer before
  // the script exits.
  EXPECT_EQ(failureCodeOf([&] { refused->write(std::string(1 << 20, 'x')); }), code::deviceTimeout);

  // One that reads everything but does not accept it: the close reports it.
  writeFile(dir / "bin" / "lp", "#!/bin/sh\n/bin/cat > /dev/null\nexit 2\n");
  auto rejected = printers.open("PRN:");
  // This write succeeds because cat takes the text; only the exit status 2 tells that the job was
  // rejected.
  rejected->write("text\r");
  EXPECT_EQ(failureCodeOf([&] { rejected->close(); }), code::deviceTimeout);
}

TEST_F(PrinterTest, HungSpoolerIsEndedWithinTheTimeOut) {
  // With exec the sleep replaces the shell, so ending the spooler process ends the sleep too and
  // leaves no child behind.
  spoolerPath("#!/bin/sh\nexec /bin/sleep 30\n");
  HostPrinters printers(dir, 200ms);
  auto printer = printers.open("LPT1:");
  auto start = std::chrono::steady_clock::now();
  // Nothing was written, and sleep does not notice its input closing, so without a limit this
  // close would wait for 30 seconds.
  EXPECT_EQ(failureCodeOf([&] { printer->close(); }), code::deviceTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

}  // namespace
}  // namespace telvaro

// What the program types to the network modem in command mode: bytes through the line
// editor, each finished line parsed, each dial string classified.
#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "fuzz_check.h"
#include "platform/netmodem/net_command.h"

using namespace telvaro;

namespace {

bool isAddress(const std::string& host) {
  unsigned char address[16];
  return ::inet_pton(AF_INET, host.c_str(), address) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

bool isLocalhost(std::string host) {
  if (!host.empty() && host.back() == '.') host.pop_back();
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host == "localhost";
}

// Only an address, localhost or a name with a dot may ever reach a resolver: anything
// else is a telephone number.
void checkDial(const std::string& dialString) {
  const DialParse parsed = parseDialString(dialString);
  if (parsed.outcome != DialParse::Outcome::Target) return;
  const std::string& host = parsed.target.host;
  FUZZ_CHECK(!host.empty());
  FUZZ_CHECK(parsed.target.port != 0);
  FUZZ_CHECK(host.find_first_of(" /\\@") == std::string::npos);
  FUZZ_CHECK(isAddress(host) || isLocalhost(host) || host.find('.') != std::string::npos);
}

void checkLine(const CommandLineEditor::Finished& line) {
  FUZZ_CHECK(line.text.size() <= CommandLineEditor::maxLength);
  FUZZ_CHECK(std::none_of(line.text.begin(), line.text.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 32; }));
  if (line.overlong) return;
  const auto commands = parseCommandLine(line.text);
  if (!commands) return;
  for (std::size_t i = 0; i < commands->size(); ++i) {
    const ModemCommand& command = (*commands)[i];
    if (command.verb != ModemVerb::Dial) continue;
    FUZZ_CHECK(i + 1 == commands->size());  // a dial ends the line
    checkDial(command.dialString);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CommandLineEditor editor;
  for (char byte : fuzz::bytesOf(data, size)) {
    std::string echo;
    const auto line = editor.feed(byte, echo);
    // The echo is the byte itself, a backspace's erase, or nothing.
    FUZZ_CHECK(echo.empty() || echo == std::string(1, byte) || echo == "\b \b");
    if (line) checkLine(*line);
  }
  return 0;
}

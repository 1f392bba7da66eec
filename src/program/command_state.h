// The records of the terminal commands: the command key last dispatched, the ten
// temporary Alt keys with their entry on row 25, and the start of the current call.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace telvaro {

struct TempAltKeys {
  static constexpr std::size_t maxLength = 50;
  std::array<std::string, 11> text;  // 1 to 10 (10 is Alt-0); [0] unused
  bool altEntryAwaitingDigit = false;
  int altEntryKey = 0;
  std::string altEntryText;
  bool anySet() const {
    for (std::size_t k = 1; k < text.size(); ++k)
      if (!text[k].empty()) return true;
    return false;
  }
};

struct CommandState {
  // The extended code of the last command key; the file prompt takes its command from it.
  std::int16_t commandCode = 0;
  TempAltKeys tempKeys;
  std::string callStartTime = "--";  // hh:mm:ss of the current call, "--" before any
};

}  // namespace telvaro

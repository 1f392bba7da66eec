// What dialing remembers for the run.
#pragma once

#include <string>

namespace telvaro {

struct DialingState {
  std::string lastDialedNumber;  // prefix included; empty until the first dial
  std::string lastDialedName;    // the entry's 24-character name; empty after a manual dial
  std::string typedEntryNumber;  // the entry as typed at the "Dial entry #:" prompt
  // Records 2 to 4 of telvaro.dir, as the page display last read them.
  std::string dialCommand, longDistancePlus, longDistanceMinus;
  int directoryPage = 0;  // 0 until the directory is first opened
};

}  // namespace telvaro

// Where the terminal loop goes on: its entry points, and the text a command hands it.
// Commands return one of these instead of calling the loop, so nothing grows the stack.
#pragma once

#include <string>

namespace telvaro {

enum class Entry {
  PassStart,     // a whole pass: transmission hand-off, key poll, receive
  KeyText,       // text from a command (arrow, function key), width alarm onwards
  Send,          // send the text, then the receive check
  ReceiveCheck,  // back to the pass start unless received text is waiting
  ReceiveStep,   // read, filter and show received text, then poll the keys
  Command,       // a command key taken by a transmission, for the dispatcher
  SplitToggle,   // Ctrl-Home: split-screen operation on or off, then the start of a pass
};

struct LoopEntry {
  Entry entry = Entry::PassStart;
  std::string text;
  int commandCode = 0;  // Command: the key's extended code
};

}  // namespace telvaro

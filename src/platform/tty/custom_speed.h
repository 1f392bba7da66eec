// A tty's speed as any integer (the kernel's termios2 with BOTHER), for the rates that
// have no termios constant of their own. Kept apart from <termios.h>: the kernel's and
// the C library's definitions of the same structures cannot meet in one file.
#pragma once

namespace telvaro {

// Sets both speeds of the tty on `fd` to `baud`, leaving the rest of its settings; false
// when the driver refuses.
bool setCustomSpeed(int fd, int baud);
// The output speed the driver reports for the tty on `fd`; 0 when it says nothing.
int customSpeed(int fd);

}  // namespace telvaro

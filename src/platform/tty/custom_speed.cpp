/*
 * Changes a tty's speed by reading its termios2 settings, replacing only the speed fields and
 * writing them back.
 */
#include "platform/tty/custom_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace telvaro {

bool setCustomSpeed(int fd, int baud) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return false;
  // IBSHIFT places the input speed's code; both old codes must go before BOTHER is or-ed in.
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ospeed = t.c_ispeed = static_cast<speed_t>(baud);
  int result;
  do {
    result = ::ioctl(fd, TCSETS2, &t);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

int customSpeed(int fd) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return 0;
  return static_cast<int>(t.c_ospeed);
}

}  // namespace telvaro

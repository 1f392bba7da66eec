// A host program on the far side of a serial line, for the ANSI emulation's tests: the
// program under test opens LINK as its serial port, and COMMAND runs on a terminal of its
// own (80 x 24) whose bytes travel that line both ways. The command starts once two lines
// have come over the line, which it never sees: the program's modem set-up, sent when it
// opens the line, and an Enter typed in the program once it is ready.
//
//   pty_host LINK COMMAND [ARGUMENT...]
//
// Two pty pairs joined: the line's slave is LINK (a symlink, held open so the line never
// looks hung up), the command's is its controlling terminal. Ends when the command has
// ended and its output has gone over, or on SIGTERM; LINK is removed.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

volatile sig_atomic_t stopping = 0;

void onTerm(int) {
  stopping = 1;
}

// All of it, or false when the far side is gone.
bool writeAll(int fd, const char* data, ssize_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, static_cast<std::size_t>(n));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    if (w <= 0) return false;
    data += w;
    n -= w;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pty_host LINK COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const std::string link = argv[1];
  struct sigaction action {};
  action.sa_handler = onTerm;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  int lineMaster = -1, lineSlave = -1;
  if (::openpty(&lineMaster, &lineSlave, nullptr, nullptr, nullptr) != 0) return 1;
  termios raw{};
  ::tcgetattr(lineSlave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(lineSlave, TCSANOW, &raw);
  ::unlink(link.c_str());
  if (::symlink(::ttyname(lineSlave), link.c_str()) != 0) return 1;

  // The modem set-up, and the Enter that says the program is ready.
  for (int lines = 0; lines < 2;) {
    char c = 0;
    if (stopping) return ::unlink(link.c_str()), 0;
    pollfd p{lineMaster, POLLIN, 0};
    if (::poll(&p, 1, 200) > 0 && ::read(lineMaster, &c, 1) == 1 && c == '\r') ++lines;
  }

  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  int hostMaster = -1;
  const pid_t child = ::forkpty(&hostMaster, nullptr, nullptr, &size);
  if (child < 0) return 1;
  if (child == 0) {
    ::execvp(argv[2], argv + 2);
    std::_Exit(127);
  }
  char buffer[4096];
  bool hostOpen = true;
  while (!stopping && hostOpen) {
    pollfd fds[2] = {{lineMaster, POLLIN, 0}, {hostMaster, POLLIN, 0}};
    if (::poll(fds, 2, 200) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      ssize_t n = ::read(lineMaster, buffer, sizeof buffer);
      if (n > 0) writeAll(hostMaster, buffer, n);
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::read(hostMaster, buffer, sizeof buffer);
      if (n > 0)
        writeAll(lineMaster, buffer, n);
      else if (n <= 0 && errno != EINTR && errno != EAGAIN)
        hostOpen = false;  // the command has ended and its terminal closed
    }
  }
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  ::unlink(link.c_str());
  ::close(hostMaster);
  ::close(lineMaster);
  ::close(lineSlave);
  return 0;
}

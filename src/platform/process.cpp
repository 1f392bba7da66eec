/*
 * Probes a process with signal 0 and /proc to tell whether it lives, and reads its name.
 */
#include "platform/process.h"

#include <signal.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace telvaro {

namespace {

bool zombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::size_t end = text.rfind(')');  // the command name may hold blanks and parentheses
  // In "7 (a) b) Z 1" the state letter is two past the last parenthesis; an unreadable stat gives
  // false.
  return end != std::string::npos && end + 2 < text.size() &&
         (text[end + 2] == 'Z' || text[end + 2] == 'X');
}

}  // namespace

bool processRunning(pid_t pid) {
  // kill() takes zero or a negative as a group of processes, not one.
  if (pid <= 0) return false;
  return (::kill(pid, 0) == 0 || errno == EPERM) && !zombie(pid);
}

std::string commandOf(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace telvaro

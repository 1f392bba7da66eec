/*
 * Reads capabilities from the terminfo entry that load() makes current in ncurses' global
 * cur_term, so a successful load() has to come before the lookups. The library's different answers
 * for an absent name and one of the wrong type become one result: empty text, -1 or false.
 */
#include "platform/host/terminfo.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace telvaro::terminfo {

namespace {

const char* raw(const char* name) {
  const char* value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

// Padding ("$<5>") means nothing to a terminal emulator and is left out.
std::string withoutPadding(const char* value) {
  std::string out;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      while (*p != '\0' && *p != '>') ++p;
      // An unclosed "$<" stops here, before ++p could step past the NUL.
      if (*p == '\0') break;
      continue;
    }
    out += *p;
  }
  return out;
}

}  // namespace

bool load(int fd) {
  int error = 0;
  // Given somewhere to put the error, setupterm returns ERR instead of ending the program.
  return setupterm(nullptr, fd, &error) == OK;
}

void unload() {
  if (cur_term != nullptr) del_curterm(cur_term);
  cur_term = nullptr;
}

std::string name() {
  const char* loaded = termname();
  return loaded ? loaded : "";
}

std::string text(const char* name) {
  const char* value = raw(name);
  return value ? withoutPadding(value) : std::string();
}

std::string text(const char* name, int first, int second) {
  const char* value = raw(name);
  if (value == nullptr) return {};
  const char* done = tiparm(value, first, second);
  return done ? withoutPadding(done) : std::string();
}

int number(const char* name) {
  int value = tigetnum(name);
  return value < 0 ? -1 : value;
}

bool flag(const char* name) {
  return tigetflag(name) > 0;
}

}  // namespace telvaro::terminfo

// The host terminal's terminfo entry, read through ncursesw's terminfo layer, kept apart
// because its header defines a macro for every capability name.
#pragma once

#include <string>

namespace telvaro::terminfo {

// Loads the entry named by TERM for the terminal on `fd`; false when there is none.
bool load(int fd);
void unload();
// The name of the loaded entry ("xterm-256color").
std::string name();

// A string capability ("" when the terminal lacks it), optionally with parameters.
std::string text(const char* name);
std::string text(const char* name, int first, int second = 0);
int number(const char* name);  // -1 when absent
bool flag(const char* name);

}  // namespace telvaro::terminfo

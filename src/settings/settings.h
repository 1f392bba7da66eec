// The 29 program defaults and the working settings derived from them, the defaults file
// telvaro.def that keeps them, and the screens that change them (the parameters menu and
// the defaults editor).
// Settings are stored and edited as text; they become numbers and flags only when
// applied. Indexes count from 1, as in the defaults table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "program/loop_entry.h"
#include "program/settings_state.h"
#include "text/record.h"
#include "text/text.h"

namespace telvaro {

struct Program;

inline constexpr std::string_view defaultsFileName = "telvaro.def";

// The built-in table.
const DefaultsTable& builtInDefaults();

// Derives the working settings from the program's table, normalising some values in
// place. A printer that refuses the width goes to the trap (its rule lets the application
// go on with the next step).
void applyDefaults(Program& p);
void resetLineToDefaults(WorkingSettings& settings);

// The defaults file; `loadDefaults` below does the whole start-up step.
std::string formatDefaultsFile(const DefaultsTable& table);
// What a file's contents hold: a complete file of this version (then in `table`), a file
// without the markers where they belong, or one that ends before it is complete.
enum class DefaultsFile { Complete, Foreign, EndsEarly };
DefaultsFile readDefaultsFile(std::string_view contents, DefaultsTable& table);
// True for a complete file (then in `table`).
bool parseDefaultsFile(std::string_view contents, DefaultsTable& table);

// Start-up's defaults: opening fails at Site::DefaultsOpen, reading (a file that ends early
// included) at Site::DefaultsRead; both go on through the trap's start-up resume points.
// A file with other markers is re-initialised here.
void loadDefaults(Program& p);
void reinitializeDefaults(Program& p);
void restoreBuiltInDefaults(Program& p);
void saveDefaults(Program& p);

// The parameter display of the parameters menu, from the cursor: the line parameters of
// the open string in reverse video, then echo, messages, stripping and pacing, and a line
// per strip pair in use.
void showLineParameters(Program& p);

// Alt-P: the parameters menu.
LoopEntry parametersMenu(Program& p);
// Alt-F: the defaults editor.
LoopEntry defaultsEditor(Program& p);

}  // namespace telvaro

// The one error trap. Given a failure and the program's state it runs the first matching
// rule of its ordered list (messages and side effects) and says where the program goes on.
// The scope that owns that resume point catches and continues there; other scopes pass
// it outward as `ResumeAt`.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "platform/failure.h"
#include "program/error_state.h"

namespace telvaro {

struct Program;

// Thrown to carry a decided resume point out to the scope that owns it.
struct ResumeAt {
  Resume where;
};

// The standard description of a failure code ("Device Timeout"), or "Unprintable error".
const char* failureDescription(int failureCode);

// statusText from the file-error texts; codes without one leave it as it was.
void setFileErrorText(Program& p, int failureCode);

// Runs the first matching rule and returns where the program continues. A failure while
// a rule runs ends the program with the standard report.
Resume errorTrap(Program& p, const Failure& failure);

// The common end: two empty lines, "(returning to DOS)", a pause of 50 ticks, every file
// and the serial line closed; then throws ProgramEnded with the exit status and the
// report for the host terminal.
[[noreturn]] void endProgram(Program& p, int exitStatus = 0, std::string report = {});

// Where the program goes on after `body`: nothing when it ran to its end; otherwise the
// resume point the trap decided for a failure that left it (stamped with `site` when it
// had no place of its own), or the one an inner scope carried out of it.
template <class Body>
std::optional<Resume> resumePointAfter(Program& p, Site site, Body&& body) {
  try {
    atSite(site, body);
    return std::nullopt;
  } catch (const Failure& failure) {
    return errorTrap(p, failure);
  } catch (const ResumeAt& carried) {
    return carried.where;
  }
}

// The resume scope of an operation that owns the resume point `resumeHere`: runs `body`
// and returns true when it ran to its end, false when a failure was trapped and the
// program goes on here, after the scope. Any other resume point is carried outward.
template <class Body>
bool trapped(Program& p, Site site, Resume resumeHere, Body&& body) {
  std::optional<Resume> next = resumePointAfter(p, site, body);
  if (!next) return true;
  if (*next != resumeHere) throw ResumeAt{*next};
  return false;
}

// A resume scope that owns several resume points: nothing when `body` ran to its end,
// otherwise the one of `owned` where the program goes on here. Any other point is carried
// outward.
template <class Body>
std::optional<Resume> trappedAt(Program& p, Site site, std::initializer_list<Resume> owned,
                                Body&& body) {
  std::optional<Resume> next = resumePointAfter(p, site, body);
  if (next && std::find(owned.begin(), owned.end(), *next) == owned.end()) throw ResumeAt{*next};
  return next;
}

}  // namespace telvaro

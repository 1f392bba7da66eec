// The resume scope: a body, the trap asked about what leaves it, and the program going
// on after the scope or further out.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "errors/errors.h"
#include "support/scenario.h"

namespace telvaro::test {
namespace {

TEST(ResumeScope, WhereTheProgramGoesOn) {
  struct Case {
    const char* what;
    std::function<void()> body;
    Site scopeSite;
    Resume resumeHere;
    bool ranToTheEnd;
    std::optional<Resume> carriedOut;  // thrown on as ResumeAt
    std::string row1;                  // what the rule wrote
  };
  const Case cases[] = {
      {"a body that ends", [] {}, Site::PrintoutStep, Resume::AfterPrintout, true, {}, ""},
      {"a failure the scope's site names, resumed here",
       [] { fail(code::outOfPaper, "write"); },
       Site::PrintoutStep,
       Resume::AfterPrintout,
       false,
       {},
       "<<CHECK PRINTER>>"},
      {"the same failure where switching printout on goes on at the pass start",
       [] { fail(code::outOfPaper, "write"); }, Site::PrintoutOn, Resume::AfterPrintout, false,
       Resume::PassStart, "<<CHECK PRINTER>>"},
      {"a failure that has a place of its own keeps it",
       [] { throw Failure(code::diskNotReady, "probe", Site::FreeSpaceProbe); },
       Site::Other,
       Resume::FreeSpaceEnds,
       false,
       {},
       "DISK NOT READY!"},
      {"an inner scope carries this scope's point out",
       [] { throw ResumeAt{Resume::FilePrompt}; },
       Site::Other,
       Resume::FilePrompt,
       false,
       {},
       ""},
      {"an inner scope carries another point out",
       [] { throw ResumeAt{Resume::StartupLoadFunctionKeys}; }, Site::Other, Resume::FilePrompt,
       false, Resume::StartupLoadFunctionKeys, ""},
      {"a failure whose rule resumes elsewhere", [] { fail(code::bufferOverflow, "receive"); },
       Site::Terminal, Resume::AfterPrintout, false, Resume::PassStart, "<<OVERFLOW>>"},
  };
  for (const Case& c : cases) {
    Scenario s;
    s.useBuiltInDefaults();
    s.program.line.device = s.ports.device("COM1:");
    std::optional<Resume> carried;
    bool ended = false;
    try {
      ended = trapped(s.program, c.scopeSite, c.resumeHere, c.body);
    } catch (const ResumeAt& out) {
      carried = out.where;
    }
    EXPECT_EQ(ended, c.ranToTheEnd) << c.what;
    EXPECT_EQ(carried, c.carriedOut) << c.what;
    EXPECT_EQ(s.row(1), c.row1) << c.what;
    EXPECT_FALSE(s.program.errors.inTrap) << c.what;
  }
}

// A failure while a rule runs is not trapped again: the program ends with the report.
TEST(ResumeScope, AFailureInsideARuleEndsTheProgram) {
  Scenario s;
  s.useBuiltInDefaults();
  s.program.line.device = s.ports.device("COM1:");
  s.line.failWritesWith(code::deviceTimeout);  // the overflow's XOFF fails
  EXPECT_THROW(trapped(s.program, Site::Terminal, Resume::PassStart,
                       [] { fail(code::bufferOverflow, "receive"); }),
               ProgramEnded);
}

}  // namespace
}  // namespace telvaro::test

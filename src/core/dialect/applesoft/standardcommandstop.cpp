/*
 * Records the next statement as the breakpoint, then ends the run with BREAK.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandSTOP::Run(const StatementCall& c) {
  c.caller.As<interfaces::ProgramStore>().GetBreakpoint() = NextStatement(c.scope, c.lpc);
  return Error("BREAK");
}

}  // namespace ambrel::applesoft

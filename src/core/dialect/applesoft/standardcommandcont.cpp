#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandCONT::Run(const StatementCall& c) {
  auto& program = c.caller.As<interfaces::ProgramStore>();
  const types::CodeRef bp = program.GetBreakpoint();
  // The place to go on from is in the program, not in the direct line
  // that says CONT.
  const auto line = program.GetCode().Get(bp.Line);
  if (!line || line->Size() == 0) return Error("CAN'T CONTINUE ERROR");
  c.caller.As<interfaces::ExecutionControl>().SetState(types::EntityState(1));
  program.SetPC(types::CodeRef{bp.Line, bp.Statement, 0, -1});
  return Error();
}

}  // namespace ambrel::applesoft

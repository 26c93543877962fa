#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandCONT::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  const types::CodeRef bp = e->GetBreakpoint();
  // The place to go on from is in the program, not in the direct line
  // that says CONT.
  const auto line = e->GetCode().Get(bp.Line);
  if (!line || line->Size() == 0) return Error("CAN'T CONTINUE ERROR");
  e->SetState(types::EntityState(1));
  e->SetPC(types::CodeRef{bp.Line, bp.Statement, 0, -1});
  return Error();
}

}  // namespace ambrel::applesoft

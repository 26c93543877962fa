#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandCONT::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  const types::CodeRef bp = e->GetBreakpoint();
  if (!e->IsCodeRefValid(types::CodeRef{bp.Line, 0, 0, 0})) return Error("CAN'T CONTINUE ERROR");
  e->SetState(types::EntityState(1));
  e->SetPC(types::CodeRef{bp.Line, bp.Statement, 0, -1});
  return Error();
}

}  // namespace ambrel::applesoft

#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

interfaces::CommandOutcome StandardCommandCONT::Execute(interfaces::Producable*,
                                                        interfaces::Interpretable* e,
                                                        const types::TokenList& tokens,
                                                        types::Algorithm& scope,
                                                        const types::CodeRef& lpc) {
  (void)e;
  (void)tokens;
  (void)scope;
  (void)lpc;
  const types::CodeRef bp = e->GetBreakpoint();
  if (!e->IsCodeRefValid(types::CodeRef{bp.Line, 0, 0, 0})) return {0, Error("CAN'T CONTINUE ERROR")};
  e->SetState(types::EntityState(1));
  e->SetPC(types::CodeRef{bp.Line, bp.Statement, 0, -1});
  return {0, Error()};
}

}  // namespace ambrel::applesoft

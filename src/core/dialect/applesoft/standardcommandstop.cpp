#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandSTOP::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  types::Algorithm& scope = c.scope;
  const types::CodeRef& lpc = c.lpc;
  e->GetBreakpoint() = NextStatement(scope, lpc);
  return Error("BREAK");
}

}  // namespace ambrel::applesoft

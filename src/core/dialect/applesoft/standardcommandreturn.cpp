#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandRETURN::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  if (e->GetStack().Size() == 0) return Error("RETURN WITHOUT GOSUB ERROR");
  return e->Return(true);
}

}  // namespace ambrel::applesoft

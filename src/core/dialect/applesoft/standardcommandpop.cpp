#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandPOP::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  if (e->GetStack().Size() == 0) return Error("RETURN WITHOUT GOSUB ERROR");
  (void)e->Pop(true);
  return Error();
}

}  // namespace ambrel::applesoft

#include "core/dialect/appleinteger/statements.h"

namespace ambrel::appleinteger {

// The latest GOSUB is forgotten; the FOR loops stay.
Error StandardCommandKrvPOP::Run(const StatementCall& c) {
  if (c.e->GetStack().Size() == 0) return Error("RETURN WITHOUT GOSUB ERROR");
  (void)c.e->Pop(false);
  return {};
}

}  // namespace ambrel::appleinteger

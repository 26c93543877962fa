#include "core/dialect/appleinteger/statements.h"

namespace ambrel::appleinteger {

// Back after the latest GOSUB; FOR loops started in the subroutine stay.
Error StandardCommandKrvRETURN::Run(const StatementCall& c) {
  auto& calls = c.caller.As<interfaces::CallsAndVariables>();
  if (calls.GetStack().Size() == 0) return Error("RETURN WITHOUT GOSUB ERROR");
  return calls.Return(false);
}

}  // namespace ambrel::appleinteger

#include "core/dialect/appleinteger/statements.h"

namespace ambrel::appleinteger {

// The latest GOSUB is forgotten; the FOR loops stay.
Error StandardCommandKrvPOP::Run(const StatementCall& c) {
  auto& calls = c.caller.As<interfaces::CallsAndVariables>();
  if (calls.GetStack().Size() == 0) return Error("RETURN WITHOUT GOSUB ERROR");
  (void)calls.Pop(false);
  return {};
}

}  // namespace ambrel::appleinteger

/*
 * Ends a GOSUB: an empty call stack is an error, otherwise calls.Return(true) does the work and
 * gives the result.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandRETURN::Run(const StatementCall& c) {
  auto& calls = c.caller.As<interfaces::CallsAndVariables>();
  if (calls.GetStack().Size() == 0) return Error("RETURN WITHOUT GOSUB ERROR");
  return calls.Return(true);
}

}  // namespace ambrel::applesoft

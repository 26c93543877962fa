/*
 * Discards a pending GOSUB through Pop, ignoring its result; an empty stack is refused before Pop
 * is reached.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandPOP::Run(const StatementCall& c) {
  auto& calls = c.caller.As<interfaces::CallsAndVariables>();
  if (calls.GetStack().Size() == 0) return Error("RETURN WITHOUT GOSUB ERROR");
  (void)calls.Pop(true);
  return Error();
}

}  // namespace ambrel::applesoft

#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

// The routine at the ampersand vector finds its own arguments in memory.
Error StandardCommandAMPCALL::Run(const StatementCall& c) {
  types::TokenList call;
  call.Push(types::NewToken(types::TokenType::KEYWORD, "call"));
  call.Push(types::NewToken(types::TokenType::NUMBER, "1013"));
  types::CodeRef here = c.lpc;
  auto d = c.caller.As<interfaces::SlotWiring>().GetDialect();
  (void)d->ExecuteDirectCommand(call, c.caller, c.scope, here);
  return Error();
}

}  // namespace ambrel::applesoft

/*
 * Runs its statement by setting Cost to 909090 and handing the tokens, scope and code position to
 * the shared Next.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandASNEXT::Run(const StatementCall& c) {
  const types::TokenList& tokens = c.tokens;
  types::Algorithm& scope = c.scope;
  const types::CodeRef& lpc = c.lpc;
  Cost = 909090;
  return Next(c.caller, tokens, scope, lpc);
}

}  // namespace ambrel::applesoft

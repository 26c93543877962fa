#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandIF::Run(const StatementCall& c) {
  const types::TokenList& tokens = c.tokens;
  types::Algorithm& scope = c.scope;
  const types::CodeRef& lpc = c.lpc;
  return If(c.caller, tokens, scope, lpc);
}

}  // namespace ambrel::applesoft

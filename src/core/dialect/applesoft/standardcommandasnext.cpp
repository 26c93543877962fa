#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandASNEXT::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  const types::TokenList& tokens = c.tokens;
  types::Algorithm& scope = c.scope;
  const types::CodeRef& lpc = c.lpc;
  Cost = 909090;
  return Next(e, tokens, scope, lpc);
}

}  // namespace ambrel::applesoft

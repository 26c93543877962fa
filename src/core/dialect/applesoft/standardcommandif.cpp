#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandIF::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  const types::TokenList& tokens = c.tokens;
  types::Algorithm& scope = c.scope;
  const types::CodeRef& lpc = c.lpc;
  return If(e, tokens, scope, lpc);
}

}  // namespace ambrel::applesoft

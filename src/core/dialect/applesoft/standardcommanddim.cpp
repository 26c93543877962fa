/*
 * Passes the tokens to the shared Dim and returns its error unchanged.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandDIM::Run(const StatementCall& c) {
  const types::TokenList& tokens = c.tokens;
  return Dim(c.caller, tokens);
}

}  // namespace ambrel::applesoft

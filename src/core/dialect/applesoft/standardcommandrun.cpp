/*
 * Hands the caller and tokens to RunProgram and gives back its result; scope and position play no
 * part.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandRUN::Run(const StatementCall& c) {
  const interfaces::Caller& e = c.caller;
  const types::TokenList& tokens = c.tokens;
  return RunProgram(e, tokens);
}

}  // namespace ambrel::applesoft

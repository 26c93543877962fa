/*
 * Passes the tokens and the program store to the shared Def and returns its error unchanged.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandDEF::Run(const StatementCall& c) {
  const interfaces::Caller& e = c.caller;
  const types::TokenList& tokens = c.tokens;
  return Def(&e.As<interfaces::ProgramStore>(), tokens);
}

}  // namespace ambrel::applesoft

/*
 * Runs LIST by handing the statement's tokens to List, whose error becomes the statement's own.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandLIST::Run(const StatementCall& c) {
  const types::TokenList& tokens = c.tokens;
  return List(c.caller, tokens);
}

}  // namespace ambrel::applesoft

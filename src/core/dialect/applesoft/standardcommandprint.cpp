/*
 * Runs PRINT by handing its tokens to Print, whose error becomes the statement's own.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandPRINT::Run(const StatementCall& c) {
  const types::TokenList& tokens = c.tokens;
  return Print(c.caller, tokens);
}

}  // namespace ambrel::applesoft

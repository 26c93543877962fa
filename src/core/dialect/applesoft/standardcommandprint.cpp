#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandPRINT::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  const types::TokenList& tokens = c.tokens;
  return Print(e, tokens);
}

}  // namespace ambrel::applesoft

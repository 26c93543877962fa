#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandDIM::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  const types::TokenList& tokens = c.tokens;
  return Dim(e, tokens);
}

}  // namespace ambrel::applesoft

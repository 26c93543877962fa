#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandIMPLIEDASSIGN::Run(const StatementCall& c) {
  const types::TokenList& tokens = c.tokens;
  return Assign(c.caller, tokens);
}

}  // namespace ambrel::applesoft

#include "core/dialect/appleinteger/statements.h"

#include "core/interfaces/dialecter.h"

namespace ambrel::appleinteger {

void RunMade(const StatementCall& c, const types::TokenList& statement) {
  auto d = c.e->GetDialect();
  if (!d) return;
  const types::CodeRef at = c.lpc;
  (void)d->ExecuteDirectCommand(statement, c.e, c.scope, at);
}

}  // namespace ambrel::appleinteger

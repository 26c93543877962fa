#include "core/dialect/appleinteger/statements.h"

#include "core/interfaces/dialecter.h"
#include "utils/text.h"

namespace ambrel::appleinteger {

void RunMade(const StatementCall& c, const types::TokenList& statement) {
  auto d = c.e->GetDialect();
  if (!d) return;
  const types::CodeRef at = c.lpc;
  (void)d->ExecuteDirectCommand(statement, c.e, c.scope, at);
}

void Watch(interfaces::Interpretable* e, const std::string& name, const StatementCall& c) {
  auto d = e->GetDialect();
  if (!d || !e->IsRunning() || !d->GetWatchVars().ContainsKey(name)) return;
  e->PutStr("#" + std::to_string(c.lpc.Line) + ":" + utils::ToUpper(name) + " ");
}

}  // namespace ambrel::appleinteger

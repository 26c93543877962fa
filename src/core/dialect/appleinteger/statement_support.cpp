#include "core/dialect/appleinteger/statements.h"

#include "core/interfaces/dialecter.h"
#include "core/interfaces/role_of.h"
#include "utils/text.h"

namespace ambrel::appleinteger {

void RunMade(const StatementCall& c, const types::TokenList& statement) {
  auto d = c.caller.As<interfaces::SlotWiring>().GetDialect();
  if (!d) return;
  const types::CodeRef at = c.lpc;
  (void)d->ExecuteDirectCommand(statement, c.caller, c.scope, at);
}

void Watch(interfaces::SlotWiring* e, const std::string& name, const StatementCall& c) {
  auto d = e->GetDialect();
  // The watch list first: the slot's other roles are asked only for a
  // watched name, not on every assignment.
  if (!d || !d->GetWatchVars().ContainsKey(name)) return;
  if (!interfaces::RoleOf<interfaces::ExecutionControl>(*e)->IsRunning()) return;
  interfaces::RoleOf<interfaces::TextOutput>(*e)->PutStr("#" + std::to_string(c.lpc.Line) + ":" +
                                                         utils::ToUpper(name) + " ");
}

}  // namespace ambrel::appleinteger

/*
 * Handles ONERR GOTO by recording the target line in the program store's error trap.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandONERR::Run(const StatementCall& c) {
  const interfaces::Caller& e = c.caller;
  const types::TokenList& tokens = c.tokens;
  // Two tokens are the minimum: GOTO in either case, then something for LineTarget to resolve.
  if (tokens.Size() < 2 || utils::ToLower(tokens.Content[0]->Content) != "goto")
    return Error("SYNTAX ERROR");
  auto target = LineTarget(c.caller, tokens.SubList(1, tokens.Size()));
  if (!target.ok()) return target.error();
  // Reached only once the target has resolved, so a bad one leaves the earlier trap in place.
  e.As<interfaces::ProgramStore>().GetErrorTrap() = types::CodeRef{target->line, 0, 0, 0};
  return Error();
}

}  // namespace ambrel::applesoft

#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandONERR::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  const types::TokenList& tokens = c.tokens;
  if (tokens.Size() < 2 || utils::ToLower(tokens.Content[0]->Content) != "goto")
    return Error("SYNTAX ERROR");
  auto target = LineTarget(c.caller, tokens.SubList(1, tokens.Size()));
  if (!target.ok()) return target.error();
  e->GetErrorTrap() = types::CodeRef{target->line, 0, 0, 0};
  return Error();
}

}  // namespace ambrel::applesoft

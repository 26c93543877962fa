#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

interfaces::CommandOutcome StandardCommandONERR::Execute(interfaces::Producable*,
                                                        interfaces::Interpretable* e,
                                                        const types::TokenList& tokens,
                                                        types::Algorithm& scope,
                                                        const types::CodeRef& lpc) {
  (void)e;
  (void)tokens;
  (void)scope;
  (void)lpc;
  if (tokens.Size() < 2 || utils::ToLower(tokens.Content[0]->Content) != "goto")
    return {0, Error("SYNTAX ERROR")};
  auto target = LineTarget(e, tokens.SubList(1, tokens.Size()));
  if (!target.ok()) return {0, target.error()};
  e->GetErrorTrap() = types::CodeRef{target->line, 0, 0, 0};
  return {0, Error()};
}

}  // namespace ambrel::applesoft

#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

interfaces::CommandOutcome StandardCommandGOTO::Execute(interfaces::Producable*,
                                                        interfaces::Interpretable* e,
                                                        const types::TokenList& tokens,
                                                        types::Algorithm& scope,
                                                        const types::CodeRef& lpc) {
  (void)e;
  (void)tokens;
  (void)scope;
  (void)lpc;
  auto target = LineTarget(e, tokens);
  if (!target.ok()) return {0, target.error()};
  if (e->GetState().value != 1 && e->GetStack().Size() == 0) e->SetState(types::EntityState(1));
  types::CodeRef to{target->line, 0, 0, 0};
  if (!e->IsCodeRefValid(to)) return {0, Error("LINE DOES NOT EXIST (" + target->text + ")")};
  JumpTo(e, to);
  return {0, Error()};
}

}  // namespace ambrel::applesoft

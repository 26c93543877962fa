#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandGOTO::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  const types::TokenList& tokens = c.tokens;
  auto target = LineTarget(e, tokens);
  if (!target.ok()) return target.error();
  if (e->GetState().value != 1 && e->GetStack().Size() == 0) e->SetState(types::EntityState(1));
  types::CodeRef to{target->line, 0, 0, 0};
  if (!e->IsCodeRefValid(to)) return Error("LINE DOES NOT EXIST (" + target->text + ")");
  JumpTo(e, to);
  return Error();
}

}  // namespace ambrel::applesoft

#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandGOTO::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  const types::TokenList& tokens = c.tokens;
  auto target = LineTarget(e, tokens);
  if (!target.ok()) return target.error();
  // A direct GOTO runs the program from its line; the line is looked for
  // in the program, and a missing one fails as the direct line it was.
  const types::EntityState before = e->GetState();
  if (before.value != 1 && e->GetStack().Size() == 0) e->SetState(types::EntityState(1));
  types::CodeRef to{target->line, 0, 0, 0};
  if (!e->IsCodeRefValid(to)) {
    e->SetState(before);
    return Error("LINE DOES NOT EXIST (" + target->text + ")");
  }
  JumpTo(e, to);
  return Error();
}

}  // namespace ambrel::applesoft

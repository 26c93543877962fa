#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandGOSUB::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  const types::TokenList& tokens = c.tokens;
  auto target = LineTarget(e, tokens);
  if (!target.ok()) return target.error();
  types::CodeRef to{target->line, 0, 0, 0};
  if (!e->IsCodeRefValid(to)) return Error("LINE DOES NOT EXIST (" + target->text + ")");
  // Subroutine entries live on the heap; the cap keeps a runaway recursion
  // from taking the host's memory.
  if (e->GetStack().Size() >= kMaxGosubDepth) return Error("OUT OF MEMORY ERROR");
  const bool running = e->GetState().value == 1;
  e->Call(to, running ? e->GetCode() : e->GetDirectAlgorithm(), e->GetState(), false,
          e->GetVarPrefix(), e->GetTokenStack(), e->GetDialect());
  return Error();
}

}  // namespace ambrel::applesoft

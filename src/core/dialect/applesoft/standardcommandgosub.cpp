#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

interfaces::CommandOutcome StandardCommandGOSUB::Execute(interfaces::Producable*,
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
  types::CodeRef to{target->line, 0, 0, 0};
  if (!e->IsCodeRefValid(to)) return {0, Error("LINE DOES NOT EXIST (" + target->text + ")")};
  // Subroutine entries live on the heap; the cap keeps a runaway recursion
  // from taking the host's memory.
  if (e->GetStack().Size() >= kMaxGosubDepth) return {0, Error("OUT OF MEMORY ERROR")};
  const bool running = e->GetState().value == 1;
  e->Call(to, running ? e->GetCode() : e->GetDirectAlgorithm(), e->GetState(), false,
          e->GetVarPrefix(), e->GetTokenStack(), e->GetDialect());
  return {0, Error()};
}

}  // namespace ambrel::applesoft

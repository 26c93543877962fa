#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandGOSUB::Run(const StatementCall& c) {
  auto target = LineTarget(c.caller, c.tokens);
  if (!target.ok()) return target.error();
  auto& program = c.caller.As<interfaces::ProgramStore>();
  auto& calls = c.caller.As<interfaces::CallsAndVariables>();
  types::CodeRef to{target->line, 0, 0, 0};
  if (!program.IsCodeRefValid(to)) return Error("LINE DOES NOT EXIST (" + target->text + ")");
  // Subroutine entries live on the heap; the cap keeps a runaway recursion
  // from taking the host's memory.
  if (calls.GetStack().Size() >= kMaxGosubDepth) return Error("OUT OF MEMORY ERROR");
  const types::EntityState state = c.caller.As<interfaces::ProcessorHost>().GetState();
  const bool running = state.value == 1;
  calls.Call(to, running ? program.GetCode() : program.GetDirectAlgorithm(), state, false,
             calls.GetVarPrefix(), program.GetTokenStack(),
             c.caller.As<interfaces::SlotWiring>().GetDialect());
  return Error();
}

}  // namespace ambrel::applesoft

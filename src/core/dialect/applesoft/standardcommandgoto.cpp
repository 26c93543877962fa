#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandGOTO::Run(const StatementCall& c) {
  auto target = LineTarget(c.caller, c.tokens);
  if (!target.ok()) return target.error();
  auto& control = c.caller.As<interfaces::ExecutionControl>();
  // A direct GOTO runs the program from its line; the line is looked for
  // in the program, and a missing one fails as the direct line it was.
  const types::EntityState before = c.caller.As<interfaces::ProcessorHost>().GetState();
  if (before.value != 1 && c.caller.As<interfaces::CallsAndVariables>().GetStack().Size() == 0)
    control.SetState(types::EntityState(1));
  types::CodeRef to{target->line, 0, 0, 0};
  if (!c.caller.As<interfaces::ProgramStore>().IsCodeRefValid(to)) {
    control.SetState(before);
    return Error("LINE DOES NOT EXIST (" + target->text + ")");
  }
  JumpTo(c.caller, to);
  return Error();
}

}  // namespace ambrel::applesoft

#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandRESUME::Run(const StatementCall& c) {
  // Back to the line the error came from, whose number the error handler
  // left at $DA/$DB.
  types::CodeRef to{ReadPointer(&c.caller.As<interfaces::SlotDisplay>(), 218), 0, 0, 0};
  if (!c.caller.As<interfaces::ProgramStore>().IsCodeRefValid(to))
    return Error("CAN'T CONTINUE ERROR");
  c.caller.As<interfaces::ExecutionControl>().SetState(types::EntityState(1));
  JumpTo(c.caller, to);
  return {};
}

}  // namespace ambrel::applesoft

#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

// An unmet WAIT stays the current statement, so the interpreter serves
// breaks and requests between two looks at the location.
Error StandardCommandWAIT::Run(const StatementCall& c) {
  auto got = Values(c.caller, c.tokens);
  if (!got.ok()) return got.error();
  auto values = *got;
  std::int64_t pattern = 0;
  if (values.size() == 3) {
    pattern = values[2]->AsInteger();
    values.pop_back();
  }
  if (values.size() != 2) return Error("WAIT expects 2 parameters");
  if (!IsNumber(*values[0])) return Error("WAIT expects numbers");
  std::int64_t address = values[0]->AsInteger();
  if (address < 0) address += 65536;
  const std::int64_t mask = values[1]->AsInteger();
  const auto m = static_cast<std::int64_t>(
      c.caller.As<interfaces::SlotDisplay>().GetMemory(static_cast<int>(address & 0xFFFF)));
  if (((m ^ pattern) & mask & 0xFF) != 0) return Error();
  auto& program = c.caller.As<interfaces::ProgramStore>();
  const bool direct = c.caller.As<interfaces::ExecutionControl>().IsRunningDirect();
  ++(direct ? program.GetLPC() : program.GetPC()).SubIndex;
  return Error();
}

}  // namespace ambrel::applesoft

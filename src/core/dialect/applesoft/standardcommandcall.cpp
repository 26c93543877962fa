#include <chrono>
#include <thread>

#include "core/dialect/applesoft/statement_support.h"
#include "core/hardware/apple2helpers/cpu.h"

namespace ambrel::applesoft {

Error StandardCommandCALL::Run(const StatementCall& c) {
  // Paced by the dialect's default cost.
  Cost = 0;
  if (c.tokens.Size() == 0) return Error("SYNTAX ERROR");
  auto v = Whole(c.caller, c.tokens);
  if (!v.ok()) return v.error().message() == "TYPE MISMATCH ERROR" ? Error("SYNTAX ERROR") : v.error();
  std::int64_t address = *v;
  if (address < 0) address += 65536;
  apple2helpers::DoCall(address, c.caller, true);
  // The statement's time runs out asleep, leaving the core to others.
  std::this_thread::sleep_until(c.caller.As<interfaces::Pacing>().GetWaitUntil());
  return Error();
}

}  // namespace ambrel::applesoft

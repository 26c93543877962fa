#include <chrono>

#include "core/dialect/applesoft/statement_support.h"
#include "core/hardware/apple2helpers/cpu.h"

namespace ambrel::applesoft {

Error StandardCommandCALL::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  // Paced by the dialect's default cost.
  Cost = 0;
  if (c.tokens.Size() == 0) return Error("SYNTAX ERROR");
  auto v = e->ParseTokensForResult(c.tokens);
  if (!v.ok() || !*v || !IsNumber(**v)) return Error("SYNTAX ERROR");
  std::int64_t address = (*v)->AsInteger();
  if (address < 0) address += 65536;
  apple2helpers::DoCall(address, *e, true);
  const auto until = e->GetWaitUntil();
  while (std::chrono::steady_clock::now() < until) {
  }
  return Error();
}

}  // namespace ambrel::applesoft

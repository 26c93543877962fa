#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandHIMEM::Run(const StatementCall& c) {
  auto* memory = &c.caller.As<interfaces::SlotDisplay>();
  auto v = Quantity(c.caller, c.tokens, ReadPointer(memory, 0x6D), 65535, "OUT OF MEMORY ERROR");
  if (!v.ok()) return v.error();
  WritePointer(memory, 0x73, *v);
  WritePointer(memory, 0x6F, *v);
  return {};
}

}  // namespace ambrel::applesoft

/*
 * Moves the start of variable storage to a given address, from 2049 up to one below the pointer
 * held at 0x73.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandLOMEM::Run(const StatementCall& c) {
  auto* memory = &c.caller.As<interfaces::SlotDisplay>();
  auto v = Quantity(c.caller, c.tokens, 0x0801, ReadPointer(memory, 0x73) - 1, "OUT OF MEMORY ERROR");
  if (!v.ok()) return v.error();
  WritePointer(memory, 0x69, *v);
  // 0x69 and 0x6B get the same address, so the table of simple variables between them is empty.
  WritePointer(memory, 0x6B, *v);
  WritePointer(memory, 0x6D, *v + 1);
  return {};
}

}  // namespace ambrel::applesoft

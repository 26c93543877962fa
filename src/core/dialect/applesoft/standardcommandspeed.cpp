/*
 * Stores a speed of 0 to 255 at 0xF1 as 256 minus it: 255 becomes 1, and 0 becomes 256, which the
 * mask wraps to 0.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandSPEED::Run(const StatementCall& c) {
  auto v = Quantity(c.caller, c.tokens, 0, 255);
  if (!v.ok()) return v.error();
  // The machine keeps 256 minus the speed.
  c.caller.As<interfaces::SlotDisplay>().SetMemory(0xF1,
                                                   static_cast<std::uint64_t>(256 - *v) & 0xFF);
  return {};
}

}  // namespace ambrel::applesoft

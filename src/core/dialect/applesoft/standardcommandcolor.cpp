#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandCOLOR::Run(const StatementCall& c) {
  auto n = Whole(c.caller, c.tokens);
  if (!n.ok()) return n.error();
  // Both nibbles hold the colour, as the ROM's plotting keeps it; a
  // negative colour keeps its low four bits, as the machine's does.
  c.caller.As<interfaces::SlotDisplay>().SetMemory(0x30,
                                                   static_cast<std::uint64_t>((*n & 15) * 17));
  return Error();
}

}  // namespace ambrel::applesoft

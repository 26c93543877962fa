#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandCOLOR::Run(const StatementCall& c) {
  if (c.tokens.Size() == 0) return Error("SYNTAX ERROR");
  auto v = c.e->ParseTokensForResult(c.tokens);
  const std::int64_t n = v.ok() && *v ? (*v)->AsInteger() : 0;
  // Both nibbles hold the colour, as the ROM's plotting keeps it.
  c.e->SetMemory(0x30, static_cast<std::uint64_t>((n % 16) * 17));
  return Error();
}

}  // namespace ambrel::applesoft

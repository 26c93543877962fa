#include "core/dialect/applesoft/statement_support.h"
#include "core/hardware/apple2helpers/draw.h"
#include "core/types/cubemode.h"

namespace ambrel::applesoft {

Error StandardCommandHLIN::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  const auto parts =
      e->GetDialect()->SplitOnToken(c.tokens, *types::NewToken(types::TokenType::KEYWORD, "at"));
  if (parts.Size() != 2) return Error("SYNTAX ERROR - tls Size()");
  const auto values = Values(e, parts.Content[0]);
  if (values.size() != 2) return Error("HLIN expects 2 parameters");
  if (!IsNumber(*values[0])) return Error("HLIN expects numbers");
  const int colour = LoresColour(e);
  auto at = e->ParseTokensForResult(parts.Content[1]);
  const auto y = static_cast<std::uint64_t>(at.ok() && *at ? (*at)->AsInteger() : 0);
  const auto a = values[0]->AsInteger(), b = values[1]->AsInteger();
  const auto lo = static_cast<std::uint64_t>(std::min(a, b)), hi = static_cast<std::uint64_t>(std::max(a, b));
  const auto c64 = static_cast<std::uint64_t>(colour);
  const auto modes = apple2helpers::GetActiveVideoModes(*e);
  if (modes.size() != 1 || modes[0] == "LOGR" || modes[0] == "LGR2") {
    apple2helpers::LOGRHLine40(*e, lo, hi, y, c64);
  } else if (modes[0] == "DLGR") {
    apple2helpers::LOGRHLine80(*e, lo, hi, y, c64);
  } else if (modes[0] == "CUBE") {
    apple2helpers::CUBE(*e).Bresenham3D(static_cast<int>(lo), static_cast<int>(y), 0, static_cast<int>(hi), static_cast<int>(y), 0, colour);
  }
  // Paced by its length, as the ROM's line takes time per point.
  Cost = colour != 0 ? static_cast<std::int64_t>(1250000 * (hi - lo) / 2) : 0;
  return Error();
}

}  // namespace ambrel::applesoft

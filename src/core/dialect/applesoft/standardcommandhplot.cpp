#include "core/dialect/applesoft/statement_support.h"
#include "core/hardware/apple2helpers/draw.h"

namespace ambrel::applesoft {

// HPLOT x,y [TO x,y]...: a point, then lines from each point to the next;
// HPLOT TO continues from the last point drawn.
Error StandardCommandHPLOT::Run(const StatementCall& c) {
  const interfaces::Caller& e = c.caller;
  auto& ram = e.As<interfaces::SlotDisplay>();
  const int colour = apple2helpers::GetHCOLOR(e);
  const auto colour64 = static_cast<std::uint64_t>(colour);
  const auto segments =
      e.As<interfaces::SlotWiring>().GetDialect()->SplitOnToken(
          c.tokens, *types::NewToken(types::TokenType::KEYWORD, "to"));
  auto [px, py] = apple2helpers::HGRLastXY(e);
  for (int i = 0; i < segments.Size(); ++i) {
    types::TokenList segment = segments.Content[static_cast<std::size_t>(i)];
    if (segment.Size() == 0 && i == 0) {
      segment.Push(types::NewToken(types::TokenType::NUMBER, std::to_string(px)));
      segment.Push(types::NewToken(types::TokenType::SEPARATOR, ","));
      segment.Push(types::NewToken(types::TokenType::NUMBER, std::to_string(py)));
    }
    auto got = Values(c.caller, segment);
    if (!got.ok()) return got.error();
    const auto& values = *got;
    if (values.size() != 2) return Error("HPLOT expects 2 parameters");
    if (!IsNumber(*values[0])) return Error("HPLOT expects numbers");
    // A point past the 16-bit range is on no page, and a line to it (1E30)
    // would walk billions of points: the machine's own error.
    const std::int64_t wx = values[0]->AsInteger(), wy = values[1]->AsInteger();
    if (wx < -65535 || wx > 65535 || wy < -65535 || wy > 65535) return Error("ILLEGAL QUANTITY ERROR");
    const int x = static_cast<int>(wx), y = static_cast<int>(wy);
    // A page without a hi-res surface (after GR) shows nothing to draw on;
    // the pen moves all the same.
    try {
      if (i == 0) {
        apple2helpers::HGRPlot(e, x, y, colour64);
      } else {
        apple2helpers::HGRLine(e, px, py, x, y, colour64);
      }
    } catch (const Failure&) {
    }
    apple2helpers::SetHGRLastXY(e, x, y);
    px = x;
    py = y;
  }
  ram.SetMemory(0xE0, static_cast<std::uint64_t>(px % 256));
  ram.SetMemory(0xE1, static_cast<std::uint64_t>(px / 256));
  ram.SetMemory(0xE2, static_cast<std::uint64_t>(py % 256));
  return Error();
}

}  // namespace ambrel::applesoft

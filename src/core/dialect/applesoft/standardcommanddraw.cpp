#include <optional>

#include "core/dialect/applesoft/statement_support.h"
#include "core/hardware/apple2helpers/draw.h"

namespace ambrel::applesoft {

namespace {

// A byte of the shape table; none past the CPU's 64K or in the soft
// registers, where a read would throw a switch.
std::optional<int> TableByte(interfaces::SlotDisplay* e, std::int64_t address) {
  if (address < 0 || address > 0xFFFF || (address >= 0xC000 && address <= 0xC0FF)) return std::nullopt;
  return static_cast<int>(e->GetMemory(static_cast<int>(address)) & 0xFF);
}

// The bytes of shape `s` up to and with its closing 0, leading zeros
// skipped; a shape that runs off the readable memory ends there. Empty
// when the table has no such shape.
hires::ShapeEntry ShapeBytes(interfaces::SlotDisplay* e, std::int64_t s) {
  const std::int64_t table = ReadPointer(e, 0xE8);
  const auto count = TableByte(e, table);
  if (!count || s < 1 || s > *count) return {};
  const auto lo = TableByte(e, table + 2 * s), hi = TableByte(e, table + 2 * s + 1);
  if (!lo || !hi) return {};
  std::int64_t at = table + *lo + 256 * *hi;
  std::optional<int> b = TableByte(e, at);
  while (b && *b == 0) b = TableByte(e, ++at);
  hires::ShapeEntry bytes;
  while (b && *b != 0) {
    bytes.push_back(*b);
    b = TableByte(e, ++at);
  }
  if (!bytes.empty()) bytes.push_back(0);
  return bytes;
}

// DRAW and XDRAW: shape [AT x, y]; without AT at the last hi-res point.
Error DrawShape(const StatementCall& c, bool draw) {
  const interfaces::Caller& e = c.caller;
  auto& ram = e.As<interfaces::SlotDisplay>();
  auto parts = e.As<interfaces::SlotWiring>().GetDialect()->SplitOnToken(
      c.tokens, *types::NewToken(types::TokenType::KEYWORD, "at"));
  if (parts.Size() != 2) {
    const auto [lx, ly] = apple2helpers::HGRLastXY(e);
    types::TokenList here;
    here.Push(types::NewToken(types::TokenType::NUMBER, std::to_string(lx)));
    here.Push(types::NewToken(types::TokenType::SEPARATOR, ","));
    here.Push(types::NewToken(types::TokenType::NUMBER, std::to_string(ly)));
    parts.Add(here);
  }
  // With more than one AT the point is the one after the first.
  const auto xy = e.As<interfaces::ProgramStore>().SplitOnTokenWithBrackets(
      parts.Content[1], *types::NewToken(types::TokenType::SEPARATOR, ","));
  if (xy.Size() != 2) return Error("SYNTAX ERROR");
  std::int64_t v[3] = {0, 0, 0};
  const types::TokenList* args[3] = {&xy.Content[0], &xy.Content[1], &parts.Content[0]};
  for (int i = 0; i < 3; ++i) {
    if (args[i]->Size() == 0) continue;  // DRAW alone is shape 0
    auto n = Whole(c.caller, *args[i]);
    if (!n.ok()) return n.error();
    v[i] = *n;
  }
  const int x = static_cast<int>(v[0]), y = static_cast<int>(v[1]);
  apple2helpers::SetHGRLastXY(e, x, y);
  const auto bytes = ShapeBytes(&ram, v[2]);
  if (bytes.empty()) return Error();
  const int scale = static_cast<int>(ram.GetMemory(0xE7) & 0xFF);
  const int rotation = static_cast<int>(ram.GetMemory(0xF9) & 0x3F);
  const auto colour = draw ? static_cast<std::uint64_t>(apple2helpers::GetHCOLOR(e))
                           : static_cast<std::uint64_t>(-1);
  try {
    apple2helpers::HGRShape(e, bytes, x, y, scale, rotation, colour, draw);
    ram.SetMemory(0xEA, apple2helpers::GetHGRCollisionCount(e) & 0xFF);
  } catch (const Failure&) {
    // A page without a hi-res surface shows nothing to draw on.
  }
  return Error();
}

// SCALE= and ROT=: the low byte of the value, kept in the zero page (a
// negative value keeps its low byte, as the machine's does).
Error StoreByte(const StatementCall& c, int address) {
  auto n = Whole(c.caller, c.tokens);
  if (!n.ok()) return n.error();
  c.caller.As<interfaces::SlotDisplay>().SetMemory(address, static_cast<std::uint64_t>(*n & 0xFF));
  return Error();
}

}  // namespace

Error StandardCommandDRAW::Run(const StatementCall& c) { return DrawShape(c, true); }
Error StandardCommandXDRAW::Run(const StatementCall& c) { return DrawShape(c, false); }
Error StandardCommandSCALE::Run(const StatementCall& c) { return StoreByte(c, 0xE7); }
Error StandardCommandROT::Run(const StatementCall& c) { return StoreByte(c, 0xF9); }

}  // namespace ambrel::applesoft

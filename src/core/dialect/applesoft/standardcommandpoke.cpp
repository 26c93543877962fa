/*
 * Writes a value to an address of the slot's memory and carries out the side effects tied to
 * certain addresses. The address is first wrapped into range, then decides how much of the value
 * is stored; the prompt and the hi-res page are updated after the write.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandPOKE::Run(const StatementCall& c) {
  auto got = Values(c.caller, c.tokens);
  if (!got.ok()) return got.error();
  const auto& values = *got;
  if (values.size() != 2) return Error("POKE expects 2 parameters");
  if (!IsNumber(*values[0])) return Error("POKE expects numbers");
  // Addresses up to 131,071 reach the slot's own words above the CPU's
  // 64K; negative ones count down from 65,536 (-16384 is $C000).
  std::int64_t address = values[0]->AsInteger() % 131072;
  if (address < 0) address += 65536;
  // One addition is not enough for addresses below -65536: -70000 becomes -4464 and is refused
  // here.
  if (address < 0) return Error("ILLEGAL QUANTITY ERROR");
  const std::int64_t v = values[1]->AsInteger();
  const int a = static_cast<int>(address);
  auto& memory = c.caller.As<interfaces::SlotDisplay>();
  auto d = c.caller.As<interfaces::SlotWiring>().GetDialect();
  const bool integerBasic = d && d->GetTitle().find("INTEGER") != std::string::npos;
  // Under Integer BASIC a POKE to 2053 sets the program's first string variable to the single
  // character poked, and memory is written only if there is no such variable.
  if (a == 2053 && integerBasic) {
    const std::string first = c.caller.As<interfaces::ProgramStore>().GetFirstString();
    if (!first.empty()) {
      if (auto var = c.caller.As<interfaces::CallsAndVariables>().GetVar(first)) {
        (void)var->SetContentScalar(std::string(1, static_cast<char>(v & 0xFF)));
        return Error();
      }
    }
    memory.SetMemory(a, static_cast<std::uint64_t>(v));
  } else if (a < 1024 || a >= 2048) {
    // Outside the text page one byte is kept, so 300 is stored as 44.
    memory.SetMemory(a, static_cast<std::uint64_t>(v & 0xFF));
  } else {
    // A text cell keeps its attribute bits; the value replaces the rest.
    const std::uint64_t old = memory.GetMemory(a);
    // For example, an old cell of 0x00050041 poked with 0xC1 becomes 0x000500C1.
    memory.SetMemory(a, (old & 0xFFFF0000u) | (static_cast<std::uint64_t>(v) & 0xFFFF));
  }
  if (a == 51)
    c.caller.As<interfaces::TextInput>().SetPrompt(std::string(1, static_cast<char>(v & 0xFF)));
  // Location 230 holds the high byte of the hi-res drawing page: 32 is $2000, page 1, and 64 is
  // $4000, page 2.
  if (a == 230 && v == 32) memory.SetCurrentPage("HGR1");
  if (a == 230 && v == 64) memory.SetCurrentPage("HGR2");
  return Error();
}

}  // namespace ambrel::applesoft

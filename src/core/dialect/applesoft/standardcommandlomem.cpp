#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

interfaces::CommandOutcome StandardCommandLOMEM::Execute(interfaces::Producable*,
                                                        interfaces::Interpretable* e,
                                                        const types::TokenList& tokens,
                                                        types::Algorithm& scope,
                                                        const types::CodeRef& lpc) {
  (void)e;
  (void)tokens;
  (void)scope;
  (void)lpc;
  auto v = Number(e, tokens);
  if (!v.ok()) return {0, v.error()};
  const int hi = static_cast<int>((e->GetMemory(0x73) & 0xFF) | ((e->GetMemory(0x74) & 0xFF) << 8));
  if (*v < 0x0801 || *v >= hi) return {0, Error("OUT OF MEMORY ERROR")};
  const auto a = static_cast<std::uint64_t>(*v);
  for (int p : {0x69, 0x6B, 0x6D}) {
    e->SetMemory(p, (a + (p == 0x6D ? 1 : 0)) & 0xFF);
    e->SetMemory(p + 1, ((a + (p == 0x6D ? 1 : 0)) >> 8) & 0xFF);
  }
  return {0, Error()};
}

}  // namespace ambrel::applesoft

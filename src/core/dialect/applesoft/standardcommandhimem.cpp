#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

interfaces::CommandOutcome StandardCommandHIMEM::Execute(interfaces::Producable*,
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
  const int lo = static_cast<int>((e->GetMemory(0x6D) & 0xFF) | ((e->GetMemory(0x6E) & 0xFF) << 8));
  if (*v < lo || *v > 65535) return {0, Error("OUT OF MEMORY ERROR")};
  e->SetMemory(0x73, static_cast<std::uint64_t>(*v) & 0xFF);
  e->SetMemory(0x74, (static_cast<std::uint64_t>(*v) >> 8) & 0xFF);
  e->SetMemory(0x6F, static_cast<std::uint64_t>(*v) & 0xFF);
  e->SetMemory(0x70, (static_cast<std::uint64_t>(*v) >> 8) & 0xFF);
  return {0, Error()};
}

}  // namespace ambrel::applesoft

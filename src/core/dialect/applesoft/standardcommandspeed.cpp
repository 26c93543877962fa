#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

interfaces::CommandOutcome StandardCommandSPEED::Execute(interfaces::Producable*,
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
  if (*v < 0 || *v > 255) return {0, Error("ILLEGAL QUANTITY ERROR")};
  // The machine keeps 256 minus the speed.
  e->SetMemory(0xF1, static_cast<std::uint64_t>(256 - static_cast<int>(*v)) & 0xFF);
  return {0, Error()};
}

}  // namespace ambrel::applesoft

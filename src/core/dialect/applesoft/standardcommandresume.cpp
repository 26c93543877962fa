#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

interfaces::CommandOutcome StandardCommandRESUME::Execute(interfaces::Producable*,
                                                        interfaces::Interpretable* e,
                                                        const types::TokenList& tokens,
                                                        types::Algorithm& scope,
                                                        const types::CodeRef& lpc) {
  (void)e;
  (void)tokens;
  (void)scope;
  (void)lpc;
  // Back to the line the error came from, whose number the error handler
  // left at $DA/$DB.
  const auto line = static_cast<std::int64_t>((e->GetMemory(218) & 0xFF) | ((e->GetMemory(219) & 0xFF) << 8));
  types::CodeRef to{line, 0, 0, 0};
  if (!e->IsCodeRefValid(to)) return {0, Error("CAN'T CONTINUE ERROR")};
  e->SetState(types::EntityState(1));
  JumpTo(e, to);
  return {0, Error()};
}

}  // namespace ambrel::applesoft

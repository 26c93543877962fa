#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

interfaces::CommandOutcome StandardCommandHTAB::Execute(interfaces::Producable*,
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
  if (*v < 1 || *v > 255) return {0, Error("ILLEGAL QUANTITY ERROR")};
  apple2helpers::HTab(*e, static_cast<int>(*v));
  return {0, Error()};
}

}  // namespace ambrel::applesoft

#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

interfaces::CommandOutcome StandardCommandPR::Execute(interfaces::Producable*,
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
  if (*v < 0 || *v > 7) return {0, Error("ILLEGAL QUANTITY ERROR")};
  return {0, Error()};
}

}  // namespace ambrel::applesoft

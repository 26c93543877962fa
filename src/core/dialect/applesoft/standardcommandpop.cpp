#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

interfaces::CommandOutcome StandardCommandPOP::Execute(interfaces::Producable*,
                                                        interfaces::Interpretable* e,
                                                        const types::TokenList& tokens,
                                                        types::Algorithm& scope,
                                                        const types::CodeRef& lpc) {
  (void)e;
  (void)tokens;
  (void)scope;
  (void)lpc;
  if (e->GetStack().Size() == 0) return {0, Error("RETURN WITHOUT GOSUB ERROR")};
  (void)e->Pop(true);
  return {0, Error()};
}

}  // namespace ambrel::applesoft

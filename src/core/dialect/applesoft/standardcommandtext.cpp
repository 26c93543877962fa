#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

interfaces::CommandOutcome StandardCommandTEXT::Execute(interfaces::Producable*,
                                                        interfaces::Interpretable* e,
                                                        const types::TokenList& tokens,
                                                        types::Algorithm& scope,
                                                        const types::CodeRef& lpc) {
  (void)e;
  (void)tokens;
  (void)scope;
  (void)lpc;
  apple2helpers::TEXT40(*e);
  return {0, Error()};
}

}  // namespace ambrel::applesoft

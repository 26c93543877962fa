#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

interfaces::CommandOutcome StandardCommandCLS::Execute(interfaces::Producable*,
                                                        interfaces::Interpretable* e,
                                                        const types::TokenList& tokens,
                                                        types::Algorithm& scope,
                                                        const types::CodeRef& lpc) {
  (void)e;
  (void)tokens;
  (void)scope;
  (void)lpc;
  apple2helpers::Clearscreen(*e);
  apple2helpers::Gotoxy(*e, apple2helpers::GetTextLeftMargin(*e), apple2helpers::GetTextTopMargin(*e));
  return {0, Error()};
}

}  // namespace ambrel::applesoft

#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

// PR#n: the screens (0 and 3) or slot n's card (apple2helpers::SelectOutput).
// The slot number is read as written, not evaluated.
Error StandardCommandPR::Run(const StatementCall& c) {
  if (c.tokens.Size() == 0 || !IsNumber(*c.tokens.Content.back())) return Error("SYNTAX ERROR");
  apple2helpers::SelectOutput(c.caller, c.tokens.Content.back()->AsInteger());
  return Error();
}

}  // namespace ambrel::applesoft

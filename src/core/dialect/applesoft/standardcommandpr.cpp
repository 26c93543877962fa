#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

// PR#0 is the 40-column screen (80STORE off), PR#3 the 80-column card
// (80STORE on); other slots hold nothing to select. The slot number is read
// as written, not evaluated.
Error StandardCommandPR::Run(const StatementCall& c) {
  interfaces::Interpretable& e = *c.e;
  if (c.tokens.Size() == 0 || !IsNumber(*c.tokens.Content.back())) return Error("SYNTAX ERROR");
  switch (c.tokens.Content.back()->AsInteger()) {
    case 0:
      apple2helpers::TEXT40(e);
      e.SetMemory(0xC000, 0);
      break;
    case 3:
      apple2helpers::TEXT80(e);
      e.SetMemory(0xC001, 0);
      break;
    default: break;
  }
  return Error();
}

}  // namespace ambrel::applesoft

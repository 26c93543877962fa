#include "core/dialect/applesoft/file_statements.h"
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

// LANG name: the screen cleared, then the slot in the named language with
// its banner. A name no language answers to leaves the slot as it is.
Error StandardCommandDIALECT::Run(const StatementCall& c) {
  if (c.tokens.Size() == 0) return Error("SYNTAX ERROR");
  const std::string name = utils::ToLower(c.e->TokenListAsString(c.tokens));
  apple2helpers::Attribute(*c.e, types::VideoAttribute(1));
  apple2helpers::Clearscreen(*c.e);
  apple2helpers::Gotoxy(*c.e, 0, 0);
  (void)c.e->Bootstrap(name, false);
  c.e->SetBuffer(runestring::RuneString());
  return {};
}

}  // namespace ambrel::applesoft

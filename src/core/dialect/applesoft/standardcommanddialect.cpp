#include "core/dialect/applesoft/file_statements.h"
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

// LANG name: the screen cleared, then the slot in the named language with
// its banner. A name no language answers to leaves the slot as it is.
Error StandardCommandDIALECT::Run(const StatementCall& c) {
  if (c.tokens.Size() == 0) return Error("SYNTAX ERROR");
  const std::string name =
      utils::ToLower(c.caller.As<interfaces::ProgramStore>().TokenListAsString(c.tokens));
  const interfaces::Display screen = c.caller;
  apple2helpers::Attribute(screen, types::VideoAttribute(1));
  apple2helpers::Clearscreen(screen);
  apple2helpers::Gotoxy(screen, 0, 0);
  (void)c.caller.As<interfaces::ExecutionControl>().Bootstrap(name, false);
  c.caller.As<interfaces::TextInput>().SetBuffer(runestring::RuneString());
  return {};
}

}  // namespace ambrel::applesoft

/*
 * Switches the dialect's trace flag and keeps its list of watched variables, confirming each
 * change on the screen through Say. The flag and the list live in the slot's dialect, so they last
 * from one statement to the next.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

namespace {

// The statements' messages go out a character at a time, as the machine's.
void Say(const interfaces::Caller& e, const std::string& text) {
  // Going through unsigned char keeps bytes from 0x80 up positive.
  for (unsigned char ch : text) apple2helpers::RealPut(e, ch);
}

}  // namespace

Error StandardCommandTRACE::Run(const StatementCall& c) {
  // Without a dialect there is no flag to set, so the call is skipped.
  if (auto d = c.caller.As<interfaces::SlotWiring>().GetDialect()) d->SetTrace(true);
  Say(c.caller, "TRACE ON\r\n");
  return Error();
}

Error StandardCommandNOTRACE::Run(const StatementCall& c) {
  if (auto d = c.caller.As<interfaces::SlotWiring>().GetDialect()) d->SetTrace(false);
  Say(c.caller, "TRACE OFF");
  return Error();
}

// DSP a b ...: watches the named variables and lists the ones newly added.
Error StandardCommandDSP::Run(const StatementCall& c) {
  auto d = c.caller.As<interfaces::SlotWiring>().GetDialect();
  if (!d) return Error("SYNTAX ERROR");
  auto& watched = d->GetWatchVars();
  types::TokenList added;
  for (const auto& t : c.tokens.Content) {
    if (t->Type != types::TokenType::VARIABLE) return Error("SYNTAX ERROR");
    const std::string name = utils::ToLower(t->Content);
    // Names are pushed as they are met, so DSP A a adds and lists only one.
    if (watched.ContainsKey(name)) continue;
    watched.Push(name);
    added.Push(t);
  }
  // Names already watched are left out, so repeating a DSP lists nothing between the brackets.
  Say(c.caller, "DSP (" + c.caller.As<interfaces::ProgramStore>().TokenListAsString(added) + ")");
  return Error();
}

Error StandardCommandNODSP::Run(const StatementCall& c) {
  if (auto d = c.caller.As<interfaces::SlotWiring>().GetDialect()) d->GetWatchVars().Content.clear();
  Say(c.caller, "DSP OFF\r\n");
  return Error();
}

}  // namespace ambrel::applesoft

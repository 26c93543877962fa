#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

namespace {

// The statements' messages go out a character at a time, as the machine's.
void Say(interfaces::Interpretable* e, const std::string& text) {
  for (unsigned char ch : text) apple2helpers::RealPut(*e, ch);
}

}  // namespace

Error StandardCommandTRACE::Run(const StatementCall& c) {
  if (auto d = c.e->GetDialect()) d->SetTrace(true);
  Say(c.e, "TRACE ON\r\n");
  return Error();
}

Error StandardCommandNOTRACE::Run(const StatementCall& c) {
  if (auto d = c.e->GetDialect()) d->SetTrace(false);
  Say(c.e, "TRACE OFF");
  return Error();
}

// DSP a b ...: watches the named variables and lists the ones newly added.
Error StandardCommandDSP::Run(const StatementCall& c) {
  auto d = c.e->GetDialect();
  if (!d) return Error("SYNTAX ERROR");
  auto& watched = d->GetWatchVars();
  types::TokenList added;
  for (const auto& t : c.tokens.Content) {
    if (t->Type != types::TokenType::VARIABLE) return Error("SYNTAX ERROR");
    const std::string name = utils::ToLower(t->Content);
    if (watched.ContainsKey(name)) continue;
    watched.Push(name);
    added.Push(t);
  }
  Say(c.e, "DSP (" + c.e->TokenListAsString(added) + ")");
  return Error();
}

Error StandardCommandNODSP::Run(const StatementCall& c) {
  if (auto d = c.e->GetDialect()) d->GetWatchVars().Content.clear();
  Say(c.e, "DSP OFF\r\n");
  return Error();
}

}  // namespace ambrel::applesoft

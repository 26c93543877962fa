/*
 * Locates THEN and ELSE, evaluates the tokens before THEN, and hands the chosen branch to RunMade
 * as a statement of its own. A false condition without ELSE simply returns success.
 */
#include "core/dialect/appleinteger/dialect_appleinteger.h"
#include "core/dialect/appleinteger/statements.h"
#include "core/interfaces/dialecter.h"

namespace ambrel::appleinteger {

using types::NewToken;
using types::TokenType;

// A false IF skips only its own statement: the statements after it on the
// line run as usual.
Error StandardCommandKrvIF::Run(const StatementCall& c) {
  const types::TokenList& tokens = c.tokens;
  int then = -1, otherwise = -1;
  for (int i = 1; i < tokens.Size(); ++i) {
    const auto& t = *tokens.Content[static_cast<std::size_t>(i)];
    if (t.Type != TokenType::KEYWORD) continue;
    const std::string l = utils::ToLower(t.Content);
    if (then < 0 && l == "then") then = i;
    // The first ELSE goes with this IF: in IF A THEN IF B THEN 10 ELSE 20 the inner IF gets no
    // ELSE, and 20 is taken when A is false.
    if (otherwise < 0 && l == "else") otherwise = i;
  }
  if (then < 0) return Error("IF without THEN");
  auto d = std::dynamic_pointer_cast<DialectAppleInteger>(
      c.caller.As<interfaces::SlotWiring>().GetDialect());
  if (!d) return Error("SYNTAX ERROR");
  auto cond = d->EvalRange(c.caller, tokens, 0, then);
  if (!cond.ok()) return cond.error();
  const bool truth = cond->Integer() != 0;
  if (!truth && otherwise < 0) return {};
  types::TokenList part =
      truth ? tokens.SubList(then + 1, otherwise > then ? otherwise : tokens.Size())
            : tokens.SubList(otherwise + 1, tokens.Size());
  if (part.Size() == 0) return Error("Badly formed IF statement");
  // A lone number is a line to jump to: THEN 100 becomes goto 100.
  if (part.Size() == 1 && part.Content[0]->IsIn({TokenType::INTEGER, TokenType::NUMBER}))
    part.UnShift(NewToken(TokenType::KEYWORD, "goto"));
  RunMade(c, part);
  return {};
}

}  // namespace ambrel::appleinteger

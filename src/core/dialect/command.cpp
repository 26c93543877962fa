/*
 * Evaluates the arguments in one pass through the dialect. When that fails the unevaluated tokens
 * come back as `values`, so `error` must be checked first.
 */
#include "core/dialect/command.h"

#include "core/interfaces/dialecter.h"

namespace ambrel::dialect {

Expected Expect(const interfaces::Caller& e, const types::TokenList& tokens, int count) {
  auto d = e.As<interfaces::SlotWiring>().GetDialect();
  if (!d) return {tokens, Error("no dialect")};
  auto r = d->ParseTokensForResult(e, tokens);
  if (!r.ok()) return {tokens, r.error()};
  types::TokenList values;
  const types::TokenPtr& v = *r;
  if (v->Type == types::TokenType::LIST && v->List) {
    values = *v->List;
  } else {
    values.Push(v);
    values.Open = false;
  }
  // With a count of 1, values 5 and 6 fail and `Get(1)`, the 6, is named.
  if (count >= values.Size()) return {values, Error()};
  return {values, Error("I DON'T KNOW WHAT TO DO WITH " + values.Get(count)->AsString())};
}

}  // namespace ambrel::dialect

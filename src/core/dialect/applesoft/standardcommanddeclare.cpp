/*
 * Makes a typed variable in the local store, with optional dimensions and an optional first value.
 * The tokens after the name are split at the equals sign, the front part giving the dimensions and
 * the last part the value. The store is touched only after the syntax, the dimensions and the name
 * have been checked.
 */
#include "core/dialect/applesoft/statement_support.h"
#include "core/types/variable.h"

namespace ambrel::applesoft {

// DECLARE type name[(dims)] [= value]
Error StandardCommandDECLARE::Run(const StatementCall& c) {
  const interfaces::Caller& e = c.caller;
  auto& vars = e.As<interfaces::CallsAndVariables>();
  const auto& t = c.tokens;
  if (t.Size() < 2 || t.Content[0]->Type != types::TokenType::TYPENAME ||
      t.Content[1]->Type != types::TokenType::VARIABLE)
    return Error("SYNTAX ERROR");
  const std::string name = t.Content[1]->Content;
  const auto kind = e.As<interfaces::ProgramStore>().VariableTypeFromString(
      utils::ToLower(t.Content[0]->Content));
  // For a(3) = 5 the parts are (3) and 5; with no dimensions the front part is empty, which is how
  // a plain variable is told from an array.
  const auto parts = e.As<interfaces::SlotWiring>().GetDialect()->SplitOnToken(
      t.SubList(2, t.Size()), *types::NewToken(types::TokenType::ASSIGNMENT, "="));
  std::string value;
  if (parts.Size() >= 2) {
    const auto& last = parts.Content.back();
    // An expression variable keeps the source text of its value unevaluated; other kinds are given
    // the result.
    if (kind == types::VariableType::EXPRESSION) {
      value = e.As<interfaces::ProgramStore>().TokenListAsString(last);
    } else if (auto v = e.As<interfaces::ProgramStore>().ParseTokensForResult(last); v.ok() && *v) {
      value = (*v)->Content;
    }
  }
  std::vector<int> dims;
  const bool indexed = parts.Size() > 0 && parts.Content[0].Size() > 0;
  if (indexed) {
    auto d = e.As<interfaces::ProgramStore>().IndicesFromTokens(parts.Content[0], "(", ")");
    if (!d.ok()) return d.error();
    dims = *d;
  }
  // Names are checked and stored in lower case, so Total and TOTAL clash; the error shows the name
  // as typed.
  const std::string lower = utils::ToLower(name);
  if (vars.ExistsVar(lower)) return Error("REDECLARED VARIABLE " + name);
  auto store = vars.GetLocal();
  if (!store) return Error("SYNTAX ERROR");
  auto made = indexed ? types::NewVariablePA(*store, lower, kind, value, dims)
                      : types::NewVariableP(*store, lower, kind, value);
  if (made.error) return made.error;
  return Error();
}

}  // namespace ambrel::applesoft

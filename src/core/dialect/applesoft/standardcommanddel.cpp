#include "core/dialect/applesoft/file_statements.h"
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

// DEL first[,last]: the stored lines from first to last (the last value
// given), both kept when last is below first. Only the stored lines are
// walked, so a wide range costs no more than the program.
Error StandardCommandDEL::Run(const StatementCall& c) {
  auto& store = c.caller.As<interfaces::ProgramStore>();
  const auto got = Values(c.caller, c.tokens);
  if (!got.ok()) return got.error();
  const auto& values = *got;
  auto asLine = [](const types::TokenPtr& v) { return v && IsNumber(*v) ? v->AsInteger() : -1; };
  const std::int64_t first = values.empty() ? -1 : asLine(values.front());
  if (first == -1) return Error("SYNTAX ERROR");
  const std::int64_t last = values.size() == 1 ? first : asLine(values.back());
  if (last == -1 || last < first) return Error("SYNTAX ERROR");
  types::Algorithm& code = store.GetCode();
  for (const auto number : code.GetSortedKeys())
    if (number >= first && number <= last) code.Remove(number);
  store.SetCode(code);
  return {};
}

}  // namespace ambrel::applesoft

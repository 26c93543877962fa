#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"

namespace ambrel::applesoft {

Error StandardFunctionMIDDollar::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  std::int64_t count = -1;
  if (Stack->Size() == 3) count = PopArg()->Copy()->AsInteger();
  const std::int64_t p = PopArg()->Copy()->AsInteger();
  const auto s = runestring::Cast(PopArg()->Content);
  const std::int64_t len = s.Length();
  runestring::RuneString out;
  // The last position taken: the text's end without a count (or with -1),
  // else p + count - 1 held at the end, found without overflowing when
  // both are past every range (MID$(A$,1E30,1E30)).
  std::int64_t to = len;
  if (count != -1) to = count <= 0 ? 0 : (p <= len - (count - 1) ? p + count - 1 : len);
  const std::int64_t from = std::max<std::int64_t>(p, 1);
  if (from <= to) out.Runes = s.SubString(static_cast<int>(from - 1), static_cast<int>(to));
  PushResult(types::NewToken(types::TokenType::STRING, out.String()));
  return {};
}

}  // namespace ambrel::applesoft

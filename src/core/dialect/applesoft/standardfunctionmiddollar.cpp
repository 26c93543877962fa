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
  if (count == -1) count = len - p + 1;
  runestring::RuneString out;
  if (count > 0) {
    const std::int64_t from = std::max<std::int64_t>(p, 1), to = std::min<std::int64_t>(p + count - 1, len);
    if (from <= to) out.Runes = s.SubString(static_cast<int>(from - 1), static_cast<int>(to));
  }
  PushResult(types::NewToken(types::TokenType::STRING, out.String()));
  return {};
}

}  // namespace ambrel::applesoft

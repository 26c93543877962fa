/*
 * Takes the last characters of a string.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"

namespace ambrel::applesoft {

Error StandardFunctionRIGHTDollar::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  const std::int64_t n = PopArg()->Copy()->AsInteger();
  const auto s = runestring::Cast(PopArg()->Content);
  runestring::RuneString out;
  if (n > 0) {
    const int len = s.Length();
    // Holding the count at the length keeps the start, len - k, from going below 0.
    // RIGHT$("HELLO",2) slices from 3 to 5 and gives LO.
    const int k = static_cast<int>(std::min<std::int64_t>(n, len));
    out.Runes = s.SubString(len - k, len);
  }
  PushResult(types::NewToken(types::TokenType::STRING, out.String()));
  return {};
}

}  // namespace ambrel::applesoft

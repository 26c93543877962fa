/*
 * Takes the first characters of a string.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"

namespace ambrel::applesoft {

Error StandardFunctionLEFTDollar::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  // Arguments pop last first, so the count comes off before the text.
  const std::int64_t n = PopArg()->Copy()->AsInteger();
  const auto s = runestring::Cast(PopArg()->Content);
  runestring::RuneString out;
  // The count is held at the length: LEFT$("ABC",9) is ABC, and 0 or less gives an empty string.
  if (n > 0) out.Runes = s.SubString(0, static_cast<int>(std::min<std::int64_t>(n, s.Length())));
  PushResult(types::NewToken(types::TokenType::STRING, out.String()));
  return {};
}

}  // namespace ambrel::applesoft

/*
 * Builds a one-character string from a numeric code.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"

namespace ambrel::applesoft {

Error StandardFunctionCHRDollar::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  std::int64_t n = PopArg()->Copy()->AsInteger();
  // Surrogates and codes outside 0 to 0x10FFFF become U+FFFD, the replacement character: -1 and
  // 55296 both give it, with no error.
  if (n < 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) n = 0xFFFD;
  runestring::RuneString r;
  r.Runes.push_back(static_cast<decltype(r.Runes)::value_type>(n));
  PushResult(types::NewToken(types::TokenType::STRING, r.String()));
  return {};
}

}  // namespace ambrel::applesoft

/*
 * Gives a string of blanks.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"

namespace ambrel::applesoft {

Error StandardFunctionSPC::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  const std::int64_t n = PopArg()->Copy()->AsInteger();
  // Tested before the string is built, so a huge count fails instead of allocating. A count of 0
  // or less gives an empty string.
  if (n > kMaxStringLength) return Error("ILLEGAL QUANTITY ERROR");
  PushResult(types::NewToken(types::TokenType::STRING, std::string(n > 0 ? static_cast<std::size_t>(n) : 0, ' ')));
  return {};
}

}  // namespace ambrel::applesoft

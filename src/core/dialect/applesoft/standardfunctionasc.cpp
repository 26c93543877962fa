/*
 * Gives the code of a string's first character, so "AB" gives 65; an empty string gives 0 rather
 * than an error.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"

namespace ambrel::applesoft {

Error StandardFunctionASC::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  const auto r = runestring::Cast(PopArg()->Content);
  PushResult(NumberToken(r.Runes.empty() ? 0.0 : static_cast<double>(r.Runes[0])));
  return {};
}

}  // namespace ambrel::applesoft

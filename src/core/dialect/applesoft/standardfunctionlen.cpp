/*
 * Measures the length of a string.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"

namespace ambrel::applesoft {

Error StandardFunctionLEN::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  // The size is that of the text's runes, not of the bytes in Content.
  PushResult(NumberToken(static_cast<double>(runestring::Cast(PopArg()->Content).Runes.size())));
  return {};
}

}  // namespace ambrel::applesoft

/*
 * Rounds a number down to a whole one.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"

namespace ambrel::applesoft {

Error StandardFunctionINT::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  // floor goes toward minus infinity, so INT(-2.5) is -3, not -2.
  const double x = std::floor(PopArg()->AsExtended());
  PushResult(NumberToken(x));
  return {};
}

}  // namespace ambrel::applesoft

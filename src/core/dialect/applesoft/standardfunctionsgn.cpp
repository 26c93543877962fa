/*
 * Reduces a number to its sign.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"

namespace ambrel::applesoft {

Error StandardFunctionSGN::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  const double x = PopArg()->AsExtended();
  // Two comparisons decide, so a NaN, which fails both, gives 0.
  PushResult(NumberToken(x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0)));
  return {};
}

}  // namespace ambrel::applesoft

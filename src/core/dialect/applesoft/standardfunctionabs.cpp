/*
 * Replaces a number by its absolute value, so -3 gives 3; the argument is popped only after the
 * base call succeeds.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"

namespace ambrel::applesoft {

Error StandardFunctionABS::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  const double x = PopArg()->AsExtended();
  PushResult(NumberToken(std::fabs(x)));
  return {};
}

}  // namespace ambrel::applesoft

/*
 * Gives the sine of an angle in radians, so an argument of 1.5707963 gives about 1.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"

namespace ambrel::applesoft {

Error StandardFunctionSIN::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  const double x = PopArg()->AsExtended();
  PushResult(NumberToken(std::sin(x)));
  return {};
}

}  // namespace ambrel::applesoft

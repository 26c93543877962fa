/*
 * Gives the natural logarithm of a number.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"

namespace ambrel::applesoft {

Error StandardFunctionLOG::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  const double x = PopArg()->AsExtended();
  // Zero and below have no real logarithm, so the call fails here with no result pushed.
  if (x <= 0) return Error("ILLEGAL QUANTITY ERROR");
  PushResult(NumberToken(std::log(x)));
  return {};
}

}  // namespace ambrel::applesoft

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"

namespace ambrel::applesoft {

Error StandardFunctionVAL::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  // Full precision: VAL("0.1") is the same number as the literal .1.
  PushResult(NumberToken(ValueOfText(PopArg()->Content)));
  return {};
}

}  // namespace ambrel::applesoft

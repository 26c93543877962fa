#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"

namespace ambrel::applesoft {

Error StandardFunctionASRND::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  const double x = PopArg()->AsExtended();
  if (x > 0) {
    lastval = RandomSource::Process().Next();
  } else if (x < 0 || std::isnan(x)) {
    RandomSource::Process().Seed(std::isnan(x) ? 0 : static_cast<std::int64_t>(std::trunc(x)));
    lastval = RandomSource::Process().Next();
  }
  PushResult(NumberToken(lastval));
  return {};
}

}  // namespace ambrel::applesoft

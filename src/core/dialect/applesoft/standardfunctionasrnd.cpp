/*
 * Picks a random number by the argument's sign: positive draws the next one, negative or NaN seeds
 * first and then draws.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"
#include "utils/numbers.h"

namespace ambrel::applesoft {

Error StandardFunctionASRND::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  const double x = PopArg()->AsExtended();
  if (x > 0) {
    lastval = RandomSource::Process().Next();
  } else if (x < 0 || std::isnan(x)) {
    // A seed past the 64-bit range (RND(-1E30)) is held at its edge.
    const auto seed = utils::WholeInRange<std::int64_t>(std::trunc(x));
    // The fraction is cut off, so -2.7 seeds with -2; NaN seeds with 0.
    RandomSource::Process().Seed(seed.value_or(std::isnan(x) ? 0 : INT64_MIN));
    lastval = RandomSource::Process().Next();
  }
  // Zero skips both branches and repeats the previous number.
  PushResult(NumberToken(lastval));
  return {};
}

}  // namespace ambrel::applesoft

/*
 * Draws uniform fractions from one mutex-guarded generator shared by the process and turns them
 * into the text of a NUMBER result. The argument scales the fraction and the product loses its
 * decimals; an argument of 0 gives the fraction itself.
 */
#include "core/dialect/standardfunctionrnd.h"

#include <cmath>
#include <mutex>
#include <random>

#include "utils/numbers.h"

namespace ambrel::dialect {

namespace {

struct Generator {
  std::mutex m;
  std::mt19937_64 g{std::random_device{}()};
};

// A function-local static is built on first use, and C++ makes that initialisation thread-safe, so
// concurrent first draws still meet one generator and one lock.
Generator& Shared() {
  static Generator g;
  return g;
}

}  // namespace

double RandomFraction() {
  Generator& s = Shared();
  std::lock_guard lock(s.m);
  return std::uniform_real_distribution<double>(0.0, 1.0)(s.g);
}

void ReseedRandom(std::uint64_t seed) {
  Generator& s = Shared();
  std::lock_guard lock(s.m);
  s.g.seed(seed);
}

StandardFunctionRND::StandardFunctionRND() {
  Name = "RND";
  MinParams = 1;
  MaxParams = 1;
}

Error StandardFunctionRND::FunctionExecute(types::TokenList* params) {
  if (Error e = CoreFunction::FunctionExecute(params)) return e;
  const types::TokenPtr arg = PopArg();
  const double n = types::AsExtended(arg.get());
  const double r = RandomFraction();
  std::string text;
  if (n != 0) {
    // Truncated toward zero; a product past what 64 bits hold keeps its
    // digits as a truncated double rather than wrapping.
    const double v = std::trunc(r * n);
    // The bound lies just under 2^63, about 9.223e18, which keeps the cast defined. With r = 0.75,
    // an argument of -6 gives -4.5 and the text -4.
    text = std::fabs(v) < 9.2e18 ? std::to_string(static_cast<std::int64_t>(v)) : utils::FormatFloat(v);
  } else {
    text = utils::FormatFloat(r);
  }
  PushResult(types::NewToken(types::TokenType::NUMBER, text));
  return {};
}

std::shared_ptr<StandardFunctionRND> NewStandardFunctionRND() {
  return std::make_shared<StandardFunctionRND>();
}

}  // namespace ambrel::dialect

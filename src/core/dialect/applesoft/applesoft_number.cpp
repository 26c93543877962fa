#include "core/dialect/applesoft/applesoft_number.h"

#include <cmath>

#include "utils/numbers.h"

namespace ambrel::applesoft {

double RoundToFiveByte(double x) {
  if (x == 0 || !std::isfinite(x)) return x;
  int e = 0;
  const double f = std::frexp(x, &e);  // |f| in [0.5, 1)
  // 32 mantissa bits: the ROM rounds on the byte below them, half up in
  // magnitude.
  const double m = std::round(std::ldexp(f, 32));
  return std::ldexp(m, e - 32);
}

types::Float5b ToFiveByte(double x) {
  types::Float5b f;
  f.SetValue(x);
  return f;
}

std::string NumberText(double x) { return utils::FormatFloat(x); }

std::string DisplayNumber(double x) { return utils::FormatApple(x); }

double ReadNumber(std::string_view text) { return utils::StrToFloat64(text); }

}  // namespace ambrel::applesoft

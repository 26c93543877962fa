#include "core/dialect/applesoft/applesoft_number.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "utils/numbers.h"

namespace ambrel::applesoft {

double RoundToFiveByte(double x) {
  if (x == 0 || !std::isfinite(x)) return x;
  // A normal double: its own bits rounded (the sign bit is left as it is).
  const auto bits = std::bit_cast<std::uint64_t>(x);
  if ((bits & 0x7FF0000000000000u) != 0) return std::bit_cast<double>(types::FiveByteRoundedBits(bits));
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

// Whether an answer reads as a number, as the machine reads one: blanks
// anywhere, a sign, digits with one point, an exponent; nothing is 0.
bool ReadsAsNumber(std::string_view answer) {
  std::string s;
  for (char ch : answer)
    if (ch != ' ') s += ch;
  std::size_t i = 0, digits = 0;
  auto run = [&] {
    std::size_t n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++n;
    return n;
  };
  if (s.empty()) return true;
  if (s[i] == '+' || s[i] == '-') ++i;
  digits = run();
  if (i < s.size() && s[i] == '.') {
    ++i;
    digits += run();
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (run() == 0) return false;
  }
  return i == s.size();
}

}  // namespace ambrel::applesoft

#include "core/types/value_cells.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "utils/numbers.h"

namespace ambrel::types {

double Float5b::GetValue() const {
  if (exp == 0) return 0;
  std::uint64_t bits = 0;
  bits |= std::uint64_t{static_cast<std::uint64_t>(m4 >> 7)} << 63;
  bits |= std::uint64_t{static_cast<std::uint64_t>(exp) + 894} << 52;
  std::uint64_t frac = (std::uint64_t{m4 & 0x7Fu} << 24) | (std::uint64_t{m3} << 16) |
                       (std::uint64_t{m2} << 8) | m1;
  bits |= frac << 21;
  return std::bit_cast<double>(bits);
}

void Float5b::SetValue(double x) {
  *this = Float5b{};
  if (x == 0 || std::isnan(x)) return;
  const bool negative = x < 0;
  // The magnitude's bits, rounded to the mantissa's. A double below
  // 2^-1022 is far below 2^-128, too small to hold.
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(std::fabs(x));
  const auto biased = static_cast<int>(bits >> 52);
  if (biased == 0) return;
  const std::uint64_t rounded = biased == 0x7FF ? bits : FiveByteRoundedBits(bits);
  // mag = f * 2^e with f in [0.5, 1).
  const int e = static_cast<int>(rounded >> 52) - 1022;
  if (e < -127) return;
  if (e > 127) {
    // The exponent byte would wrap (or the value is infinite): hold the
    // largest magnitude instead.
    exp = 0xFF;
    m4 = 0x7F;
    m3 = m2 = m1 = 0xFF;
  } else {
    exp = static_cast<std::uint8_t>(e + 128);
    const std::uint64_t frac = (rounded >> 21) & 0x7FFFFFFF;
    m4 = static_cast<std::uint8_t>(frac >> 24);
    m3 = static_cast<std::uint8_t>((frac >> 16) & 0xFF);
    m2 = static_cast<std::uint8_t>((frac >> 8) & 0xFF);
    m1 = static_cast<std::uint8_t>(frac & 0xFF);
  }
  if (negative) m4 |= 0x80;
}

std::string Float5b::String() const {
  // From 0.1 up seventeen places read back as the very value, so the
  // value itself is formatted; below, the places it loses are lost here too.
  const double v = GetValue();
  if (v == 0 || std::fabs(v) >= 0.1) return utils::FormatApple(v);
  // Seventeen places as printf's "%.17f" writes them, without its cost.
  char buf[512];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 17);
  return utils::StrToFloatStrApple(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

}  // namespace ambrel::types

// Number reading and printing shared by every language of the program: how
// a number typed by a user is read, and how a result prints the way
// Applesoft prints it (nine significant digits, no leading zero before the
// point) or the way Logo prints it (at most six decimals). Also the integer
// parser that accepts $FF and 0xFF. All functions are stateless and safe
// from any thread.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <string_view>

#include "utils/error.h"

namespace ambrel::utils {

// Reading. The text is cleaned first: each character's code modulo 128, blanks
// skipped, digits + - . E e kept, stopping at the first other character; what
// was kept is parsed, and text that does not parse reads as 0 (an overflow as
// an infinity).
double StrToFloat64(std::string_view text);
float StrToFloat(std::string_view text);
// The cleaned number written back in the fewest plain decimal digits.
std::string StrToFloatStr(std::string_view text);

// Plain decimal with the fewest digits that read back, never an exponent.
std::string FormatFloat(double value);

// The number with at most `count` significant digits, Applesoft style.
std::string SignificantDigits(int count, double value);

// Applesoft's printed form of the number in the text ("0", ".5", "1e+09").
std::string StrToFloatStrApple(std::string_view text);
std::string FormatApple(double value);

// Logo's printed form: at most six decimals, trailing zeros removed.
std::string StrToFloatStrAppleLogo(std::string_view text);
std::string FormatLogo(double value);

// "$FF" and "0xff" read as hexadecimal, plain digits by the C rules (a
// leading 0 is octal, 09 reads as 0), clamped to the 32-bit signed range;
// anything else is -1 with the error "NaN: " and the text.
struct IntResult {
  std::int64_t value;
  Error error;
};
IntResult SuperStrToInt(std::string_view text);

// The whole part of a number when it fits the integer type T, or none: a
// number past T's range, an infinity or not-a-number, is never converted
// (that is undefined). Whatever reads a number a user, a file or a peer
// gave and needs it as an integer asks here, and answers a none in its own
// words (ILLEGAL QUANTITY ERROR, a 400, a refused file).
template <class T>
std::optional<T> WholeInRange(double d) {
  // min is 0 or -2^(bits-1), and max + 1 a power of two: both exact in a
  // double, so the half-open range holds every double whose whole part fits.
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double past = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2;
  if (!(d >= lo && d < past)) return std::nullopt;
  return static_cast<T>(d);
}
template <class T>
std::optional<T> WholeInRange(std::int64_t v) {
  if (!std::in_range<T>(v)) return std::nullopt;
  return static_cast<T>(v);
}

}  // namespace ambrel::utils

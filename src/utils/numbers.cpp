/*
 * Turns loosely typed text into numbers and prints doubles in several styles. Reading goes through
 * CleanNumberText, which reduces the text to number characters, and then ParseWhole, which must
 * use up everything kept or the result is 0. The printing functions hand infinities and
 * not-a-number to SpecialForm first, so their digit handling sees finite values. FormatApple picks
 * between exponent, whole-number and SignificantDigits forms, the last of which counts places on
 * FormatFloat's output. SuperStrToInt stands apart and uses none of these.
 */
#include "utils/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ambrel::utils {

namespace {

// The characters kept by the cleaning rule of number reading.
std::string CleanNumberText(std::string_view text) {
  std::string kept;
  for (unsigned char raw : text) {
    char c = static_cast<char>(raw % 128);
    if (c == ' ') continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e') {
      kept += c;
      continue;
    }
    // E counts as a number character: "5X" keeps "5", but "5EX" keeps "5E", which does not parse
    // and so reads as 0.
    break;
  }
  return kept;
}

// Parses the whole text as a decimal float: an optional sign, digits with an
// optional point, an optional exponent. Anything else does not parse.
bool ParseWhole(std::string_view s, double& out) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // from_chars takes a minus itself but no plus, so the sign is cut off above and a second one is
  // refused here: "--5" does not parse.
  if (s.empty() || s[0] == '+' || s[0] == '-') return false;
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // This comes before the error code is looked at: on a range error r.ptr still stands past the
  // matched number, so "1e999" goes on, while "12.5.3" stops at its second point and fails.
  if (r.ptr != s.data() + s.size()) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves v alone on range errors: tell overflow from
    // underflow by the exponent's sign.
    auto e = s.find_first_of("eE");
    bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
    v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (r.ec != std::errc()) {
    return false;
  }
  out = negative ? -v : v;
  return true;
}

// Zeros are taken off the end only while there is a point, so "100000000.0" becomes "100000000"
// and "100" keeps its zeros.
std::string Trimmed(std::string s) {
  // A result beginning "-0." or "0." loses that 0.
  if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
  else if (s.rfind("0.", 0) == 0) s.erase(0, 1);
  while (s.size() > 1 && s.back() == '0' && s.find('.') != std::string::npos) s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string SpecialForm(double v) {
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "+Inf" : "-Inf";
}

}  // namespace

double StrToFloat64(std::string_view text) {
  double v = 0;
  if (!ParseWhole(CleanNumberText(text), v)) return 0;
  return v;
}

float StrToFloat(std::string_view text) { return static_cast<float>(StrToFloat64(text)); }

std::string StrToFloatStr(std::string_view text) { return FormatFloat(StrToFloat64(text)); }

std::string FormatFloat(double value) {
  if (!std::isfinite(value)) return SpecialForm(value);
  // Room for the longest results: 309 digits for the largest doubles, 324 decimal places for the
  // smallest.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Counts on the shortest plain form how many decimal places fit into count digits, then prints
// with that many. 100/3 has two digits before the point, leaving seven places of nine: 33.3333333.
// A lone 0 before the point costs nothing, so 1/3 gets nine places.
std::string SignificantDigits(int count, double value) {
  if (!std::isfinite(value)) return SpecialForm(value);
  std::string plain = FormatFloat(value);
  int frac_digits = 0, significant = 0;
  bool seen_nonzero = false, after_point = false;
  for (char c : plain) {
    if (c == '.') {
      after_point = true;
      continue;
    }
    if (c < '0' || c > '9') continue;
    if (!after_point) {
      if (c != '0') seen_nonzero = true;
      if (!seen_nonzero) continue;
      if (significant < count) ++significant;
    } else if (significant < count) {
      ++frac_digits;
      ++significant;
    }
  }
  // The fixed form with that many places, as printf's "%.*f" writes it.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, frac_digits);
  return Trimmed(std::string(buf, r.ptr));
}

std::string FormatApple(double value) {
  if (!std::isfinite(value)) return SpecialForm(value);
  // Zero, negative zero included, would otherwise fall below 0.01 and print with an exponent.
  if (value == 0) return "0";
  double magnitude = std::fabs(value);
  if (magnitude > 100000000.0 || magnitude < 0.01) {
    char buf[64];
    // One digit before the point and eight after make nine significant digits.
    std::snprintf(buf, sizeof buf, "%.8e", value);
    double rounded = std::strtod(buf, nullptr);
    // The rounded value decides, not the original: 123456789 stays below 1e9 and prints plainly,
    // while 999999999.7 rounds to 1e9 and takes the exponent form.
    if (magnitude > 1 && std::fabs(rounded) < 1000000000.0) {
      std::snprintf(buf, sizeof buf, "%.0f", rounded);
      return buf;
    }
    // The nine significant digits without trailing zeros, then the
    // exponent: 1.09951163e+12, 6.66666667e-03, 1e-03.
    std::string text(buf);
    auto e = text.find('e');
    std::string mantissa = text.substr(0, e), exponent = text.substr(e);
    while (mantissa.back() == '0') mantissa.pop_back();
    if (mantissa.back() == '.') mantissa.pop_back();
    return mantissa + exponent;
  }
  return SignificantDigits(9, value);
}

std::string StrToFloatStrApple(std::string_view text) { return FormatApple(StrToFloat64(text)); }

std::string FormatLogo(double value) {
  if (!std::isfinite(value)) return SpecialForm(value);
  // Without this a small negative such as -0.0000004 would print as "-0".
  if (std::fabs(value) < 0.0000005) return "0";
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.6f", value);
  std::string s(buf);
  while (!s.empty() && s.back() == '0') s.pop_back();
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string StrToFloatStrAppleLogo(std::string_view text) {
  return FormatLogo(StrToFloat64(text));
}

IntResult SuperStrToInt(std::string_view text) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  auto clamp = [&](std::int64_t v) { return v > kMax ? kMax : (v < kMin ? kMin : v); };
  auto all_of = [](std::string_view s, auto pred) {
    if (s.empty()) return false;
    for (char c : s)
      if (!pred(c)) return false;
    return true;
  };
  auto is_hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  auto is_dec = [](char c) { return c >= '0' && c <= '9'; };
  std::string_view hex;
  if (text.rfind("0x", 0) == 0) hex = text.substr(2);
  else if (text.rfind("$", 0) == 0) hex = text.substr(1);
  // A bare "$" or "0x" leaves hex empty, falls through to the decimal test, fails there too and
  // ends as an error.
  if (!hex.empty() && all_of(hex, is_hex)) {
    std::uint64_t v = 0;
    auto r = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
    if (r.ec == std::errc::result_out_of_range || v > static_cast<std::uint64_t>(kMax))
      return {kMax, Error()};
    return {static_cast<std::int64_t>(v), Error()};
  }
  if (all_of(text, is_dec)) {
    int base = (text.size() > 1 && text[0] == '0') ? 8 : 10;
    std::string_view digits = base == 8 ? text.substr(1) : text;
    std::uint64_t v = 0;
    // "017" drops its 0 and reads 17 in base 8, which is 15.
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    if (r.ptr != digits.data() + digits.size()) return {0, Error()};  // 09: not octal
    if (r.ec == std::errc::result_out_of_range || v > static_cast<std::uint64_t>(kMax))
      return {kMax, Error()};
    return {clamp(static_cast<std::int64_t>(v)), Error()};
  }
  return {-1, Error("NaN: " + std::string(text))};
}

}  // namespace ambrel::utils

#include "core/dialect/applesoft/applesoft_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace ambrel::applesoft {
namespace {

TEST(FiveByte, StoresRoundToNearest) {
  struct Case {
    double value;
    types::Float5b bytes;
  };
  const Case cases[] = {
      {0.1, {125, 76, 204, 204, 205}},
      {1, {129, 0, 0, 0, 0}},
      {-1, {129, 128, 0, 0, 0}},
      {10, {132, 32, 0, 0, 0}},
      {1.0 / 3, {127, 42, 170, 170, 171}},
      {0, {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToFiveByte(c.value), c.bytes) << c.value;
  }
  // A carry out of the mantissa moves to the next power of two.
  EXPECT_EQ(RoundToFiveByte(std::nextafter(1.0, 0.0)), 1.0);
}

// The rounding keeps 32 significant bits, half away from zero, for every
// magnitude: the ROM's rule written with frexp and ldexp is the reference.
TEST(FiveByte, RoundingKeepsThirtyTwoBitsHalfAwayFromZero) {
  auto reference = [](double x) {
    if (x == 0 || !std::isfinite(x)) return x;
    int e = 0;
    const double f = std::frexp(x, &e);
    return std::ldexp(std::round(std::ldexp(f, 32)), e - 32);
  };
  const double half = std::ldexp(1.0, -32);  // half the last kept bit of 1
  std::vector<double> values = {1 + half, 1 + half * 3, std::nextafter(1 + half, 0.0), 0.1, 1e-300,
                                5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 1e38,
                                std::numeric_limits<double>::infinity(), 0.0, -0.0};
  for (double x = 1e-40; x < 1e40; x *= 1.37) values.push_back(x * (1 + half * 0.999));
  for (int i = 1; i < 5000; ++i) values.push_back(i / 7.0);
  for (double v : std::vector<double>(values)) values.push_back(-v);
  for (double x : values) {
    const double got = RoundToFiveByte(x), want = reference(x);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want)) << x;
  }
  EXPECT_EQ(RoundToFiveByte(1 + half), 1 + 2 * half);
  EXPECT_EQ(RoundToFiveByte(-(1 + half)), -(1 + 2 * half));
  EXPECT_EQ(RoundToFiveByte(std::nextafter(1 + half, 0.0)), 1.0);
}

TEST(Display, PrintsAsTheMachine) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.0 / 3, ".333333333"},
      {2.0 / 3, ".666666667"},
      {-0.25, "-.25"},
      {0.01, ".01"},
      {123456789, "123456789"},
      {std::sqrt(2.0), "1.41421356"},
      {1234567890, "1.23456789e+09"},
      {0.001, "1e-03"},
      {1.0 / 3 * 3, "1"},
      {0, "0"},
      {-5, "-5"},
      {std::pow(2.0, 40), "1.09951163e+12"},
      // Stored values print the same as the arithmetic that made them.
      {RoundToFiveByte(1.0 / 3), ".333333333"},
      {RoundToFiveByte(0.1), ".1"},
      {RoundToFiveByte(2.0 / 3), ".666666667"},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayNumber(c.value), c.text) << c.value;
}

TEST(NumberText, KeepsFullPrecision) {
  // 1234567890 + 1 - 1234567890 must stay 1 on its way through text.
  const double big = ReadNumber(NumberText(1234567890.0 + 1));
  EXPECT_EQ(big - 1234567890, 1);
  EXPECT_EQ(ReadNumber(NumberText(1.0 / 3)), 1.0 / 3);
  EXPECT_EQ(ReadNumber("0.1"), 0.1);
  EXPECT_EQ(ReadNumber("  12AB"), 12);
}

}  // namespace
}  // namespace ambrel::applesoft

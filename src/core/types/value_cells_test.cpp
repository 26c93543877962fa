/*
 * Checks the value cells in two stages: conversion and printing on bare cells, then their copies
 * in slot memory. Float conversion is compared with a table of byte patterns and again with a
 * second implementation built on frexp and ldexp. The memory tests share a fixture that gives a
 * fresh map with RAM in slot 0. They write through a cell and look at the raw words, or plant
 * words and read them through a cell, so that a mistake shared by both directions still shows.
 */
#include "core/types/value_cells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/memory/memorymap.h"
#include "core/memory/page_writes.h"
#include "testsupport/memory.h"

namespace ambrel::types {
namespace {

using Bytes = std::vector<int>;

Bytes Of(const Float5b& f) { return {f.exp, f.m4, f.m3, f.m2, f.m1}; }

Float5b F(double v) {
  Float5b f;
  f.SetValue(v);
  return f;
}

TEST(Float5bTest, Conversion) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    Bytes bytes;
  } cases[] = {
      {1, {0x81, 0, 0, 0, 0}},
      {-1, {0x81, 0x80, 0, 0, 0}},
      {10, {0x84, 0x20, 0, 0, 0}},
      {0.5, {0x80, 0, 0, 0, 0}},
      {3.14159265358979, {0x82, 0x49, 0x0F, 0xDA, 0xA2}},
      {-32768, {0x90, 0x80, 0, 0, 0}},
      {65535, {0x90, 0x7F, 0xFF, 0, 0}},
      {0, {0, 0, 0, 0, 0}},
      {-0.0, {0, 0, 0, 0, 0}},
      {0.1, {0x7D, 0x4C, 0xCC, 0xCC, 0xCD}},  // rounded to nearest, not truncated
      {1 - std::ldexp(1.0, -34), {0x81, 0, 0, 0, 0}},  // rounding carries into the exponent
      {std::ldexp(1.0, -128), {0x01, 0, 0, 0, 0}},
      // Beyond the format: clamped rather than wrapped.
      {1e300, {0xFF, 0x7F, 0xFF, 0xFF, 0xFF}},
      {-inf, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {1e-300, {0, 0, 0, 0, 0}},
      {std::nan(""), {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(Of(F(c.v)), c.bytes) << c.v;

  EXPECT_EQ(F(0.1).GetValue(), 0.10000000000582077);
  // An exponent byte of 0 means zero, whatever the mantissa bytes hold.
  EXPECT_EQ((Float5b{0, 0x80, 1, 2, 3}).GetValue(), 0);
  EXPECT_EQ((Float5b{0x01, 0, 0, 0, 0}).GetValue(), std::ldexp(1.0, -128));
  EXPECT_LT((Float5b{0xFF, 0x7F, 0xFF, 0xFF, 0xFF}).GetValue(), std::ldexp(1.0, 127));
  for (double v : {1.0, -2.5, 1024.0, 123456.75, 0x7FFFFFFF / 65536.0}) EXPECT_EQ(F(v).GetValue(), v);
}

// Every magnitude converts by the rule written with frexp and ldexp: 32
// significant bits rounded half away from zero, the exponent biased by 128,
// zero below 2^-128 and the largest cell above the range.
TEST(Float5bTest, ConversionFollowsTheMantissaRule) {
  auto reference = [](double v) -> Bytes {
    if (v == 0 || std::isnan(v)) return {0, 0, 0, 0, 0};
    int e = 0;
    // frexp gives a fraction from 0.5 up to 1, so m lies between 2^31 and 2^32. Infinity bypasses
    // it, since the exponent it would give is unspecified, and is clamped below.
    double m = std::isinf(v) ? 0 : std::round(std::ldexp(std::frexp(std::fabs(v), &e), 32));
    // Rounding can reach 2^32, one bit too many: 1 - 2^-34 scales to 2^32 - 0.25, rounds up, and
    // becomes 2^31 with the exponent raised from 0 to 1.
    if (m == 4294967296.0) m = 2147483648.0, ++e;
    const std::uint8_t sign = v < 0 ? 0x80 : 0;
    // The range is tested after the carry, so a value just under 2^-128 may round up into it and
    // one just under 2^127 may round out of it.
    if (e < -127) return {0, 0, 0, 0, 0};
    if (e > 127 || std::isinf(v)) return {0xFF, static_cast<std::uint8_t>(0x7F | sign), 0xFF, 0xFF, 0xFF};
    const auto f = static_cast<std::uint64_t>(m);
    return {static_cast<std::uint8_t>(e + 128), static_cast<std::uint8_t>(((f >> 24) & 0x7F) | sign),
            static_cast<std::uint8_t>(f >> 16), static_cast<std::uint8_t>(f >> 8),
            static_cast<std::uint8_t>(f)};
  };
  std::vector<double> values = {std::ldexp(1.0, -129), std::ldexp(1.0, -128) * (1 - 0x1p-40),
                                std::ldexp(1.0, 127) * (1 - 0x1p-40), std::ldexp(1.0, 127),
                                1 + 0x1p-32, 1 + 0x1p-31 + 0x1p-32, 5e-324, 1.7976931348623157e308};
  for (double v = 1e-45; v < 1e45; v *= 1.29) values.push_back(v * (1 + 0x1p-33));
  for (int i = 1; i < 3000; ++i) values.push_back(i / 9.0);
  // Loops over a copy, because push_back on the vector being walked would invalidate its
  // iterators.
  for (double v : std::vector<double>(values)) values.push_back(-v);
  for (double v : values) EXPECT_EQ(Of(F(v)), reference(v)) << v;
}

TEST(ValueCellsTest, PrintedForms) {
  EXPECT_EQ(F(1).String(), "1");
  EXPECT_EQ(F(-2.5).String(), "-2.5");
  EXPECT_EQ(F(std::ldexp(1.0, -128)).String(), "0");
  // Either side of 0.1, where the value is formatted directly above and
  // through seventeen places below.
  for (auto [v, text] : {std::pair{0.1, ".1"}, {-0.1, "-.1"}, {0.0999999, ".0999999"}, {0.05, ".05"},
                         {1.0 / 3, ".333333333"}, {1e12, "1e+12"}, {-2.5e-3, "-2.5e-03"}, {1e-20, "0"}})
    EXPECT_EQ(F(v).String(), text) << v;
  EXPECT_EQ((Integer2b{0xFF, 0xFE}).String(), "-2");
  EXPECT_EQ((Integer2b{0xFF, 0xFF}).String(), "-1");
  EXPECT_EQ((StringPtr3b{5, 8, 0}).String(), "2048");
  EXPECT_EQ((FuncPtr5b{1, 2, 3, 4, 5}).String(), "2");
  // Of keeps 16 bits: 40000 - 65536 = -25536.
  EXPECT_EQ(Integer2b::Of(40000).Value(), -25536);
}

class CellMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mm = memory::NewMemoryMap();
    testsupport::MapRAM(*mm, 0);
  }
  // Words are not cut to a byte here, so stray bits just above the low byte would show in a
  // comparison.
  Bytes Read(int at, int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<int>(mm->ReadInterpreterMemory(0, at + i)));
    return out;
  }
  std::unique_ptr<memory::MemoryMap> mm;
};

TEST_F(CellMemoryTest, CellsRoundTrip) {
  F(10).WriteMemory(*mm, 0, 0x300);
  EXPECT_EQ(Read(0x300, 5), (Bytes{0x84, 0x20, 0, 0, 0}));
  Float5b f;
  f.ReadMemory(*mm, 0, 0x300);
  EXPECT_EQ(f.GetValue(), 10);

  Integer2b::Of(-2).WriteMemory(*mm, 0, 0x310);
  EXPECT_EQ(Read(0x310, 2), (Bytes{0xFF, 0xFE}));

  // A descriptor's address is stored low byte first, as Applesoft keeps it.
  (StringPtr3b{5, 0x95, 0xFB}).WriteMemory(*mm, 0, 0x320);
  EXPECT_EQ(Read(0x320, 3), (Bytes{5, 0xFB, 0x95}));
  StringPtr3b d;
  d.ReadMemory(*mm, 0, 0x320);
  EXPECT_EQ(d, (StringPtr3b{5, 0x95, 0xFB}));

  (FuncPtr5b{1, 2, 3, 4, 5}).WriteMemory(*mm, 0, 0x330);
  EXPECT_EQ(Read(0x330, 5), (Bytes{1, 2, 3, 4, 5}));

  // A word keeps its low byte only when read as a cell byte.
  mm->WriteInterpreterMemory(0, 0x340, 0x1234);
  Integer2b i;
  i.ReadMemory(*mm, 0, 0x340);
  EXPECT_EQ(i.hi, 0x34);
}

// A cell's bytes are stored as five single stores would be, on a plain
// page and through the full path alike: every byte reaches a write
// listener, and the page's change mark moves.
TEST_F(CellMemoryTest, CellBytesAreSeenAsSingleStores) {
  // Bytes at 0x300 stay within one 256-byte page; from 0x3FD three fall in page 3 and two in page
  // 4.
  struct Case {
    int at;
    bool listener;
  } cases[] = {{0x300, false}, {0x300, true}, {0x3FD, false}, {0x3FD, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at << " listener " << c.listener);
    std::vector<std::pair<int, std::uint64_t>> heard;
    if (c.listener) {
      mm->SetWriteListener4K(0, 0, [&](int offset, memory::Word* v) { heard.emplace_back(offset, *v); });
    }
    memory::PageWrites& marks = *mm->PageWritesOf(0);
    const std::uint64_t before = marks.Generation(c.at >> 8);
    F(-10.5).WriteMemory(*mm, 0, c.at);
    EXPECT_EQ(Read(c.at, 5), Of(F(-10.5)));
    EXPECT_NE(marks.Generation(c.at >> 8), before);
    Float5b back;
    back.ReadMemory(*mm, 0, c.at);
    EXPECT_EQ(back.GetValue(), -10.5);
    if (c.listener) {
      ASSERT_EQ(heard.size(), 5u);
      for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(heard[static_cast<std::size_t>(k)].first, c.at + k);
        EXPECT_EQ(static_cast<int>(heard[static_cast<std::size_t>(k)].second), Of(F(-10.5))[static_cast<std::size_t>(k)]);
      }
      // The listener holds a reference to `heard`, which ends with this pass of the loop, so it is
      // removed before the write below.
      mm->SetWriteListener4K(0, 0, nullptr);
    }
    // Clears the cell so that the next case cannot pass on bytes left by this one.
    F(0).WriteMemory(*mm, 0, c.at);
  }
}

TEST_F(CellMemoryTest, AccumulatorForm) {
  F(1).WriteMemoryFACFormat(*mm, 0, 157);
  EXPECT_EQ(Read(157, 6), (Bytes{0x81, 0x80, 0, 0, 0, 0}));
  F(-1).WriteMemoryFACFormat(*mm, 0, 157);
  EXPECT_EQ(Read(157, 6), (Bytes{0x81, 0x80, 0, 0, 0, 0xFF}));

  // The mantissa's own bit 7 is set in all four cases and must not by itself make the value
  // negative; that takes a sign byte of 0xFF.
  struct Case {
    int sign;
    double v;
  } cases[] = {{0xFF, -1}, {0x80, 1}, {0, 1}, {0x7F, 1}};
  for (const auto& c : cases) {
    int bytes[6] = {0x81, 0x80, 0, 0, 0, c.sign};
    for (int k = 0; k < 6; ++k) mm->WriteInterpreterMemory(0, 157 + k, bytes[k]);
    Float5b f;
    f.ReadMemoryFACFormat(*mm, 0, 157);
    EXPECT_EQ(f.GetValue(), c.v) << c.sign;
  }
}

TEST_F(CellMemoryTest, FetchString) {
  // An ordinary letter, a character that does not fit in a byte, and a number above the last code
  // point, which comes out as U+FFFD (EF BF BD).
  const std::uint64_t words[] = {72, 0x263A, 0x110000};
  for (int k = 0; k < 3; ++k) mm->WriteInterpreterMemory(0, 0x2000 + k, words[k]);
  EXPECT_EQ((StringPtr3b{3, 0x20, 0}).FetchString(*mm, 0), "H\xE2\x98\xBA\xEF\xBF\xBD");
  EXPECT_EQ((StringPtr3b{0, 0x20, 0}).FetchString(*mm, 0), "");
}

}  // namespace
}  // namespace ambrel::types

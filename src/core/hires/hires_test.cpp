#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <tuple>

#include "core/hires/dhr.h"
#include "core/hires/dhrsettings.h"
#include "core/hires/hgr.h"
#include "core/hires/indexedvideobuffer.h"
#include "core/hires/shr.h"
#include "core/hires/wuline.h"
#include "core/settings/settings.h"
#include "core/types/slotmemory.h"
#include "testsupport/memory.h"

namespace ambrel::hires {
namespace {

using types::NewWordVector;
using types::WordVector;

std::shared_ptr<HGRScreen> Page(std::shared_ptr<WordVector>* words = nullptr) {
  auto w = std::make_shared<WordVector>(8192);
  if (words) *words = w;
  return NewHGRScreen(w).value();
}

TEST(HiresScreen, RefusesSmallBlockAndPlotsPatterns) {
  auto r = NewHGRScreen(NewWordVector(100));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "bad hgr buffer - got 100 bytes");

  std::shared_ptr<WordVector> w;
  auto s = Page(&w);
  s->Plot(0, 0, 3);
  EXPECT_EQ(w->words()[0], 0x01u);
  s->Plot(7, 0, 5);
  EXPECT_EQ(w->words()[1], 0x81u);
  s->Plot(280, 0, 3);  // off screen: nothing
  s->Plot(0, 192, 3);
  // Plot keeps bits above 7; ClearPixelAt drops them.
  w->words()[HiresRowBase(5)] = 0xF00;
  s->Plot(0, 5, 3);
  EXPECT_EQ(w->words()[HiresRowBase(5)], 0xF01u);
  s->ClearPixelAt(0, 5);
  EXPECT_EQ(w->words()[HiresRowBase(5)], 0x00u);
}

TEST(HiresScreen, FillLeavesHoles) {
  std::shared_ptr<WordVector> w;
  auto s = Page(&w);
  s->Fill(5);
  for (int p = 0; p < 8192; ++p) {
    if (p % 128 >= 120) {
      ASSERT_EQ(w->words()[p], 0u) << p;
    } else {
      int col = (p % 128) % 40;
      ASSERT_EQ(w->words()[p], col % 2 ? 0xD5u : 0xAAu) << p;
    }
  }
}

TEST(HiresScreen, DecodesScanLines) {
  HGRScreen s(NewWordVector(8192));
  // White is the colour number it was plotted with: 3 in the first colour
  // group, 7 in the second, dot by dot where a run crosses groups.
  std::vector<std::uint64_t> row(40, 0x7F);
  auto c = s.ColorsForScanLine(row, false);
  EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](auto v) { return v == 3; }));
  c = s.ColorsForScanLine(row, true);
  EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](auto v) { return v == 15; }));
  row.assign(40, 0xFF);
  c = s.ColorsForScanLine(row, false);
  EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](auto v) { return v == 7; }));
  row[1] = 0x7F;
  c = s.ColorsForScanLine(row, false);
  EXPECT_EQ(c[6], 7u);
  EXPECT_EQ(c[7], 3u);
  EXPECT_EQ(c[13], 3u);
  EXPECT_EQ(c[14], 7u);

  struct Case {
    std::vector<int> dots;
    bool group;
    std::vector<std::pair<int, std::uint32_t>> expect;
  };
  const Case cases[] = {
      {{20}, false, {{19, 0}, {20, 2}, {21, 0}}},
      {{21}, false, {{20, 0}, {21, 1}, {22, 0}}},
      {{20}, true, {{20, 6}}},
      {{10, 12}, false, {{10, 2}, {11, 2}, {12, 2}, {13, 0}}},
  };
  for (const auto& k : cases) {
    std::vector<std::uint64_t> r(40, k.group ? 0x80 : 0);
    for (int d : k.dots) r[d / 7] |= 1u << (d % 7);
    auto out = s.ColorsForScanLine(r, false);
    for (auto [x, want] : k.expect) EXPECT_EQ(out[x], want) << "dot " << x;
  }
  // Last dot of an even byte takes the next byte's group when its dot 0 is dark.
  std::vector<std::uint64_t> r(40, 0);
  r[0] = 0x40;
  r[1] = 0x80;
  EXPECT_EQ(s.ColorsForScanLine(r, false)[6], 6u);
}

// One dot read alone gives what the whole line's decoding gives it, and a
// screen's ColorAt does so from its memory: random rows, every dot.
TEST(HiresScreen, ADotReadAloneMatchesItsLine) {
  HGRScreen s(NewWordVector(8192));
  std::uint32_t seed = 12345;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  std::array<std::uint32_t, 280> line{};
  for (int y = 0; y < 192; ++y) {
    std::vector<std::uint64_t> row(40);
    // Sparse, dense and grouped bytes by turns, so every neighbour rule meets.
    for (auto& b : row) b = y % 3 == 0 ? next() & 0xFF : y % 3 == 1 ? next() & 0x81 : (next() & 0x80) | 0x40;
    for (int a = 0; a < 40; ++a) s.Data->Write(HiresRowBase(y) + a, row[static_cast<std::size_t>(a)]);
    for (bool mono : {false, true}) {
      DecodeHiresLine(row, mono, line.data());
      for (int x = 0; x < 280; ++x) ASSERT_EQ(DecodeHiresDot(row, mono, x), line[x]) << "y " << y << " dot " << x;
    }
    DecodeHiresLine(row, false, line.data());
    for (int x = 0; x < 280; ++x) ASSERT_EQ(s.ColorAt(x, y), line[x]) << "y " << y << " dot " << x;
  }
}

TEST(HiresScreen, Offsets) {
  HGRScreen s(NewWordVector(8192));
  EXPECT_EQ(s.OffsetToScanline(0x400), 1);
  EXPECT_EQ(s.OffsetToScanline(0x80), 8);
  EXPECT_EQ(s.OffsetToScanline(0x28), 64);
  EXPECT_EQ(s.XYToOffset(123, 191), 8144);
  for (int y = 0; y < 192; ++y) ASSERT_EQ(s.OffsetToScanline(HiresRowBase(y)), y);
}

TEST(HiresScreen, Shapes) {
  struct Case {
    double rot;
    std::pair<int, int> second;
  };
  for (auto k : {Case{0, {11, 10}}, Case{90, {10, 11}}}) {
    auto s = Page();
    s->Shape({0x25, 0x00}, 10, 10, 1, k.rot, 3, true);
    EXPECT_TRUE(s->PixelAt(10, 10));
    EXPECT_TRUE(s->PixelAt(k.second.first, k.second.second));
    EXPECT_EQ(s->GetLastXY(), k.second);
  }
  // Toggling twice restores the page; the first pass counts every point.
  std::shared_ptr<WordVector> w;
  auto s = Page(&w);
  auto before = w->words();
  s->Shape({0x25, 0x00}, 10, 10, 1, 0, 3, false);
  EXPECT_EQ(s->GetCollisionCount(), 2u);
  s->Shape({0x25, 0x00}, 10, 10, 1, 0, 3, false);
  EXPECT_EQ(s->GetCollisionCount(), 0u);
  EXPECT_EQ(w->words(), before);
  // No terminating 0: nothing drawn, count 0.
  s->SetCollisionCount(9);
  s->Shape({0x25, 0x25}, 10, 10, 1, 0, 3, true);
  EXPECT_EQ(s->GetCollisionCount(), 0u);
  EXPECT_EQ(w->words(), before);
  // 300 collisions in one shape end as 44: 300 distinct points drawn over
  // a page whose dots are all lit already.
  ShapeEntry big(150, 0x05);          // plot, right
  big.push_back(0x06);                // plot, down
  big.insert(big.end(), 149, 0x07);   // plot, left
  big.push_back(0);
  auto full = Page();
  full->Fill(3);
  full->Shape(big, 0, 0, 1, 0, 3, true);
  EXPECT_EQ(full->GetCollisionCount(), 44u);

  // A shape that crosses its two pixels again and again toggles each once.
  ShapeEntry back(60000, 0x05);  // plot, right
  for (std::size_t i = 1; i < back.size(); i += 2) back[i] = 0x07;  // plot, left
  back.push_back(0);
  auto twice = Page();
  twice->Shape(back, 10, 10, 1, 0, 3, false);
  EXPECT_EQ(twice->GetCollisionCount(), 2u);
  EXPECT_TRUE(twice->PixelAt(10, 10));
  EXPECT_TRUE(twice->PixelAt(11, 10));

  // A huge table stays on the page: points are collected on the grid only.
  ShapeEntry huge(200000, 0x3F);  // two plotted moves left per byte
  huge.push_back(0);
  std::shared_ptr<WordVector> hw;
  auto hs = Page(&hw);
  hs->Shape(huge, 140, 96, 2, 0, 3, true);
  EXPECT_EQ(hs->GetLastXY().second, 96);
  EXPECT_LT(hs->GetLastXY().first, 0);
  EXPECT_TRUE(hs->PixelAt(0, 96));
  EXPECT_EQ(hw->words().size(), 8192u);
}

TEST(DoubleHiresScreen, PlotAndReadBack) {
  auto w = std::make_shared<WordVector>(16384);
  struct Off final : DHGRModeSource {
    int ColorOption(int) const override { return 2; }
    bool MixedMode(int) const override { return false; }
  } off;
  DHGRScreen s(w, &off);
  s.Plot(3, 0, 6);
  EXPECT_EQ(w->words()[0], 0x60u);
  w->words()[8193] = 0x03;
  s.Plot(3, 0, 6);
  EXPECT_EQ(w->words()[8193], 0x00u);
  for (int c = 0; c < 16; ++c) {
    s.Plot(c + 5, 7, c);
    EXPECT_EQ(s.ColorAt(c + 5, 7), static_cast<std::uint32_t>(c));
  }
  EXPECT_EQ(s.XYToOffset(0, 9), 8192 + HiresRowBase(9));
  EXPECT_EQ(s.XYToOffset(7, 9), HiresRowBase(9));
  EXPECT_EQ(s.ColorAt(140, 0), 0u);
}

TEST(DoubleHiresScreen, Decoders) {
  std::vector<std::uint64_t> zero(80, 0), full(80, 0x7F);
  std::vector<std::uint32_t> out(560);
  DecodeDoubleHiresLine(zero, false, false, out.data());
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](auto v) { return v == 0; }));
  DecodeDoubleHiresLineOld(zero, false, false, out.data());
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](auto v) { return v == 0; }));

  DecodeDoubleHiresLine(full, false, false, out.data());
  EXPECT_EQ(std::vector<std::uint32_t>(out.begin(), out.begin() + 4),
            (std::vector<std::uint32_t>{14, 15, 15, 15}));
  EXPECT_TRUE(std::all_of(out.begin() + 4, out.end() - 4, [](auto v) { return v == 15; }));
  EXPECT_EQ(std::vector<std::uint32_t>(out.end() - 4, out.end()),
            (std::vector<std::uint32_t>{15, 15, 15, 13}));

  std::vector<std::uint64_t> lone(80, 0);
  lone[1] = 1u << 5;  // dot 12: first dot of group 3
  DecodeDoubleHiresLine(lone, false, false, out.data());
  EXPECT_EQ(std::vector<std::uint32_t>(out.begin() + 12, out.begin() + 16),
            (std::vector<std::uint32_t>{2, 0, 0, 0}));

  // Monochrome: one value per dot, 0 or 15, in both decoders.
  std::vector<std::uint64_t> mixed(80);
  for (int i = 0; i < 80; ++i) mixed[i] = (i * 37) & 0xFF;
  for (auto decode : {&DecodeDoubleHiresLine, &DecodeDoubleHiresLineOld}) {
    decode(mixed, true, false, out.data());
    for (int X = 0; X < 560; ++X)
      ASSERT_EQ(out[X], ((mixed[X / 7] >> (X % 7)) & 1) ? 15u : 0u) << X;
  }
  // Mixed mode: bytes with bit 7 clear are monochrome, bytes with it set colour.
  std::vector<std::uint64_t> m(80, 0x7F);
  for (int i = 40; i < 80; ++i) m[i] = 0xFF;
  DecodeDoubleHiresLine(m, false, true, out.data());
  EXPECT_EQ(out[0], 15u);  // mono, not the edge colour 14
  EXPECT_EQ(out[559], 13u);
}

TEST(DoubleHiresScreen, ModeSourceSelectsMixed) {
  struct Src final : DHGRModeSource {
    int opt;
    bool mixed;
    int ColorOption(int) const override { return opt; }
    bool MixedMode(int) const override { return mixed; }
  };
  const std::tuple<int, bool, bool> cases[] = {
      {1, false, true}, {2, true, false}, {0, true, true}, {0, false, false}};
  for (auto [opt, mixed, want] : cases) {
    Src src;
    src.opt = opt;
    src.mixed = mixed;
    DHGRScreen s(NewWordVector(16384), &src);
    EXPECT_EQ(s.MixedActive(), want) << opt << mixed;
  }
}

TEST(SuperHires, ModesPlotsAndPalettes) {
  EXPECT_EQ(SuperHiResBuffer(NewWordVector(32000)).GetWidth(), 320);
  auto w = std::make_shared<WordVector>(32768);
  SuperHiResBuffer s(w);
  s.Init640();
  EXPECT_EQ(s.GetWidth(), 640);
  for (int n = 0; n < 16; ++n) EXPECT_EQ(s.getVideoPalette(n), SHR640Palette);
  for (int y = 0; y < 200; ++y) ASSERT_EQ(w->words()[32000 + y], 128u);
  s.Plot(0, 0, 5);
  EXPECT_EQ(w->words()[0], 0x40u);
  EXPECT_EQ(s.ColorAt(0, 0), 9u);
  s.Plot(1, 0, 5);
  EXPECT_EQ((w->words()[0] >> 4) & 3, 1u);
  EXPECT_EQ(s.ColorAt(1, 0), 13u);
  EXPECT_EQ(s.GetPalette(), SHR640MatchPalette);

  s.Init320();
  s.Plot(0, 0, 10);
  s.Plot(1, 0, 7);
  EXPECT_EQ(w->words()[0], 0xA7u);
  EXPECT_EQ(s.ColorAt(0, 0), 10u);
  EXPECT_EQ(s.ColorAt(1, 0), 7u);

  // Fill mode repeats the last non-zero entry.
  std::vector<std::uint64_t> scan(161, 0);
  scan[0] = 0x20;
  scan[1] = 0x50;
  auto c = s.ColorsForScanLine(scan, false);
  auto p = s.getVideoPalette(0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(c[i], p[5]) << i;
  c = s.ColorsForScanLine(std::vector<std::uint64_t>(160, 0x11), false);
  EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](auto v) { return v == 0; }));

  SHRPalette pal{};
  pal[0] = 0x0F0;
  s.setVideoPalette(17, pal);
  EXPECT_EQ(w->words()[0x7E00 + 32], 0xF0u);
  s.SetTint(true, 1.0f, 0.5f, 0.7f);
  EXPECT_EQ(s.getVideoPalette(1)[0], 0x523u);
}

TEST(IndexedBuffer, LanesFillAndScanLines) {
  auto w = std::make_shared<WordVector>(320 * 192 / 4);
  IndexedVideoBuffer b(w, 280, 192);
  w->words()[1] = 0xFFFF'FFFF'0000'0000ull;
  b.Plot(5, 0, 0x1AB);
  EXPECT_EQ(w->words()[1], 0x00AB0000u);
  EXPECT_EQ(b.ColorAt(5, 0), 0xABu);
  b.Fill(3);
  EXPECT_TRUE(std::all_of(w->words().begin(), w->words().end(),
                          [](auto v) { return v == 0x03030303u; }));
  IndexedVideoBuffer wide(w, 320, 192);
  wide.Plot(279, 0, 9);
  wide.Plot(280, 0, 8);
  auto row = wide.ColorsForScanLine(std::span(w->words()).subspan(0, 80), false);
  ASSERT_EQ(row.size(), 280u);
  EXPECT_EQ(row[279], 9u);
}

struct Recorder final : BitmapBuffer {
  std::vector<std::pair<int, int>> points;
  void Clear(std::uint64_t) override {}
  std::uint32_t ColorAt(int, int) override { return 0; }
  std::vector<std::uint32_t> ColorsForScanLine(std::span<const std::uint64_t>, bool) override {
    return {};
  }
  void Fill(std::uint64_t) override {}
  int OffsetToScanline(std::int64_t) const override { return 0; }
  void Plot(int x, int y, std::uint64_t) override { points.emplace_back(x, y); }
  std::int64_t XYToOffset(int, int) const override { return 0; }
  void ApplyShapePoint(int, int, std::int64_t, bool) override {}
};

// The line is two dots wide: every dot of the one-wide Bresenham line (worked
// by hand below) is plotted with its right neighbour. Where the line steps
// right, that neighbour is also the next dot of the line, so it is plotted
// twice (same colour, no harm).
TEST(Lines, BresenhamTwoWide) {
  using P = std::vector<std::pair<int, int>>;
  struct Case {
    int x0, y0, x1, y1;
    P centre;
  };
  const Case cases[] = {
      // Shallow: dx 3, dy 1; y steps once, halfway.
      {0, 0, 3, 1, P{{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      // The same line drawn backwards.
      {3, 1, 0, 0, P{{3, 1}, {2, 1}, {1, 0}, {0, 0}}},
      // Steep: dx 1, dy 3; x steps once, halfway.
      {0, 0, 1, 3, P{{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      // A single point.
      {4, 4, 4, 4, P{{4, 4}}},
  };
  for (const Case& c : cases) {
    P want;
    for (auto [x, y] : c.centre) {
      want.emplace_back(x, y);
      want.emplace_back(x + 1, y);
    }
    Recorder r;
    BrenshamLine(c.x0, c.y0, c.x1, c.y1, 1, r);
    EXPECT_EQ(r.points, want) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
  }
  // A line running off the buffer still ends at its end point.
  auto w = std::make_shared<WordVector>(8192);
  HGRScreen s(w);
  BrenshamLine(270, 0, 300, 0, 3, s);
  EXPECT_TRUE(s.PixelAt(279, 0));
}


TEST(HiresScreen, DrawsIntoTheCPUsPage) {
  auto mm = memory::NewMemoryMap();
  testsupport::MapRAM(*mm, 0);
  auto page = NewHGRScreen(types::NewMcbWords(types::SlotRun(*mm, 0, 0x2000, 0x2000))).value();
  page->Plot(7, 0, 5);
  EXPECT_EQ(mm->ReadInterpreterMemory(0, 0x2001), 0x81u);
  mm->WriteInterpreterMemory(0, 0x2000 + HiresRowBase(1), 0x7F);
  EXPECT_EQ(page->ColorAt(3, 1), 3u);
  mm->WriteInterpreterMemory(0, 0x2000 + HiresRowBase(1), 0xFF);
  EXPECT_EQ(page->ColorAt(3, 1), 7u);
}


TEST(DoubleHiresScreen, ReadsTheSlotsSettings) {
  settings::DHGRColorOption[4] = 0;
  settings::DHGRMixedMode[4] = true;
  DHGRScreen s(types::NewWordVector(16384, 4), &DHGRSettings());
  EXPECT_TRUE(s.MixedActive());
  settings::DHGRColorOption[4] = 2;
  EXPECT_FALSE(s.MixedActive());
  settings::DHGRColorOption[4] = 0;
  settings::DHGRMixedMode[4] = false;
  EXPECT_EQ(DHGRSettings().ColorOption(11), 0);
}

}  // namespace
}  // namespace ambrel::hires

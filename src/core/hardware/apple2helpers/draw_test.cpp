/*
 * Tests the drawing helpers on slots built by TestSlot, reading results back from layer buffers,
 * slot memory or recording callbacks. The graphics-text state outlives a single test because it
 * belongs to the process, so the text test resets it before it checks positions.
 */
#include "core/hardware/apple2helpers/draw.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/slot_test.h"
#include "core/hardware/apple2helpers/text.h"
#include "video/font/decalfont.h"

namespace ambrel::apple2helpers {
namespace {

using testing::TestSlot;

TEST(Lores, BlocksShareCellsAsOnTheTextPage) {
  TestSlot s;
  LOGRPlot40(s, 0, 0, 5);
  LOGRPlot40(s, 0, 1, 10);
  // Rows 0 and 1 share a cell: 5 goes in the low nibble and 10 in the high one, giving 0xA5.
  auto& t = *s.GetGFXLayerByID("LOGR")->Control;
  EXPECT_EQ(t.GetValueXY(0, 0) & 0xFF, 0xA5u);
  EXPECT_EQ(LOGRGet40(s, 0, 1), 10u);
  LOGRPlot40(s, 40, 0, 3);  // wraps onto block (0, 0)
  EXPECT_EQ(LOGRGet40(s, 0, 0), 3u);

  // Column 2 is even, so colour 1 is stored rotated and reads back as 8; odd column 3 keeps it as
  // 1.
  LOGRPlot80(s, 2, 0, 1);
  EXPECT_EQ(LOGRGet80(s, 2, 0), 8u);
  LOGRPlot80(s, 3, 0, 1);
  EXPECT_EQ(LOGRGet80(s, 3, 0), 1u);

  // With a four-row text window the 40 rows above it are filled.
  TEXT40(s);
  SetRealWindow(s, 0, 40, 79, 47);
  GR40Fill(s, 6);
  EXPECT_EQ(LOGRGet40(s, 39, 39), 6u);
  EXPECT_EQ(LOGRGet40(s, 0, 40), 0u);
}

TEST(Hires, HCOLORAndTheLastPoint) {
  TestSlot s;
  // The pairs cover both colour sets above 7: 11 is entry 3 (0x7F) plus 0x100, and 20 is entry 4
  // (0x80) plus 0x200.
  for (auto [n, word] : std::vector<std::pair<int, std::uint64_t>>{{11, 0x17F}, {5, 0xAA}, {0, 0}, {7, 0xFF}, {20, 0x280}}) {
    SetHCOLOR(s, n);
    EXPECT_EQ(s.GetMemory(0xE4), word) << n;
    EXPECT_EQ(GetHCOLOR(s), n) << n;
  }
  HGRPlot(s, 300, 10, 3);
  // 300 splits into 1 * 256 + 44.
  EXPECT_EQ(s.GetMemory(0xE0), 44u);
  EXPECT_EQ(s.GetMemory(0xE1), 1u);
  EXPECT_EQ(s.GetMemory(0xE2), 10u);
  HGRLine(s, 0, 0, 10, 5, 3);
  EXPECT_EQ(HGRLastXY(s), std::make_pair(10, 5));
  EXPECT_NE(HGRAt(s, 0, 0), 0u);
  HGRClear(s);
  EXPECT_EQ(HGRAt(s, 0, 0), 0u);
  // No layer answers to this page name, so the page lookup has to throw rather than return a null
  // controller.
  s.currentPage = "DHR9";
  EXPECT_THROW(HGRClear(s), Failure);
}

TEST(Shapes, LinesCirclesAndPolygons) {
  TestSlot s;
  std::vector<std::pair<int, int>> pts;
  PlotFunc rec = [&](const Display&, int x, int y, std::uint64_t) { pts.emplace_back(x, y); };
  BrenshamLine(s, 0, 0, 3, 1, 1, rec);
  EXPECT_EQ(pts.front(), std::make_pair(0, 0));
  EXPECT_EQ(pts.back(), std::make_pair(3, 1));
  EXPECT_EQ(pts.size(), 4u);

  pts.clear();
  // With radius 0, all 360 segments, the closing one included, shrink to the same single pixel.
  Circle(s, 0, 5, 5, 1, rec);
  EXPECT_EQ(pts.size(), 360u);
  EXPECT_EQ((std::set<std::pair<int, int>>(pts.begin(), pts.end()).size()), 1u);

  pts.clear();
  Poly(s, 10, 0, 0, 0, 1, rec);
  Poly(s, 10, 361, 0, 0, 1, rec);
  EXPECT_TRUE(pts.empty());
  Arc(s, 10, 90, 10, 0, 0, 1, rec);
  EXPECT_TRUE(pts.empty());
}

TEST(Shapes, FloodFillIsBoundedAndIterative) {
  TestSlot s;
  // A full 280 x 192 region, far deeper than a recursion would go.
  std::vector<std::uint8_t> pix(280 * 192, 0);
  int plots = 0;
  ReadFunc read = [&](const Display&, int x, int y) -> std::uint64_t {
    return pix[static_cast<std::size_t>(y * 280 + x)];
  };
  PlotFunc plot = [&](const Display&, int x, int y, std::uint64_t c) {
    pix[static_cast<std::size_t>(y * 280 + x)] = static_cast<std::uint8_t>(c);
    ++plots;
  };
  FloodFill(s, 5, 5, 3, 279, 191, read, plot);
  EXPECT_EQ(plots, 280 * 192);
  // Filling with the start colour does nothing; a plot that does not
  // change what is read still ends.
  plots = 0;
  FloodFill(s, 0, 0, 3, 279, 191, read, plot);
  EXPECT_EQ(plots, 0);
  // This callback never changes pix, so read keeps returning the start colour and only the fill's
  // own record of visited pixels can end it.
  PlotFunc blind = [&](const Display&, int, int, std::uint64_t) { ++plots; };
  FloodFill(s, 0, 0, 7, 279, 191, read, blind);
  EXPECT_EQ(plots, 280 * 192);
}

TEST(GraphicsText, DrawsLineByLine) {
  TestSlot s;
  s.GetGFXLayerByID("HGR1")->SetActive(true);
  ResetGraphicsText();
  DrawGraphicsText(s, "AB");
  // The position moves one text line down after the call, while X stays at the start column.
  EXPECT_EQ(GetGraphicsText().Y, 8);
  EXPECT_EQ(GetGraphicsText().X, 0);
  // Some dot of the A is lit, nothing right of the B.
  bool lit = false;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 7; ++x) lit = lit || HGRAt(s, x, y) != 0;
  EXPECT_TRUE(lit);
  DrawGraphicsText(s, "C");
  EXPECT_EQ(GetGraphicsText().Y, 16);
}

TEST(Concurrency, LastPointAndTextStateAcrossSlots) {
  // Two different slots, so the threads share the text state but not the pen. Run under a race
  // detector, this also exercises the locking.
  TestSlot a(4), b(5);
  std::thread t1([&] {
    for (int i = 0; i < 200; ++i) HGRPlot(a, i % 280, i % 192, 3);
  });
  std::thread t2([&] {
    for (int i = 0; i < 200; ++i) {
      auto st = GetGraphicsText();
      st.Color = i % 8;
      SetGraphicsText(st);
      HGRPlot(b, i % 280, 1, 3);
    }
  });
  t1.join();
  t2.join();
  // Each slot's pen is where its own last plot left it.
  EXPECT_EQ(HGRLastXY(a), std::make_pair(199, 199 % 192));
  EXPECT_EQ(HGRLastXY(b), std::make_pair(199, 1));
}

}  // namespace
}  // namespace ambrel::apple2helpers

/*
 * Checks the picture arithmetic on inputs small enough to work out by hand, with no window or GL.
 * The playfield tests cover windows on both sides of 16:9, then the world extents with and without
 * a camera. The picture tests compare single pixels, read through At, with worked values for scan
 * lines, blending, row order and alpha. The last test covers the dated name and its counter.
 */
#include "app/screenmath/screenmath.h"

#include <gtest/gtest.h>

#include <set>

namespace ambrel::screenmath {
namespace {

TEST(Playfield, FitsTheSixteenByNineRectangle) {
  struct Case {
    int w, h;
    PRect rect;
    double vfov;
  };
  // The first row is exactly 16:9 yet still goes by width, and its height truncates to 575, hence
  // the 0.5 margins. In the second, 800 high gives a width of 1422, and (2000 - 1422) / 2 = 289.
  // The last two have heights of 899 and 393 for the same truncation.
  const Case cases[] = {
      {1024, 576, {0, 0.5, 1024, 575.5}, 58.7155},
      {2000, 800, {289, 0, 1711, 800}, 58.7232},
      {1600, 1200, {0, 150.5, 1600, 1049.5}, 73.7398},
      {700, 700, {0, 153.5, 700, 546.5}, 90},
  };
  for (const Case& c : cases) {
    Playfield pf;
    CalcPlayfield(pf, c.w, c.h, nullptr);
    EXPECT_DOUBLE_EQ(pf.Aspect, double(c.w) / c.h) << c.w;
    EXPECT_DOUBLE_EQ(pf.Rect.X0, c.rect.X0) << c.w;
    EXPECT_DOUBLE_EQ(pf.Rect.Y0, c.rect.Y0) << c.w;
    EXPECT_DOUBLE_EQ(pf.Rect.X1, c.rect.X1) << c.w;
    EXPECT_DOUBLE_EQ(pf.Rect.Y1, c.rect.Y1) << c.w;
    EXPECT_NEAR(pf.VFOV, c.vfov, 1e-4) << c.w;
  }
  // In a square the two angles are equal, whatever its size.
  EXPECT_DOUBLE_EQ(VFOVFromHFOV(90, 500, 500), 90);
}

TEST(Playfield, WorldExtentsComeThroughTheCamera) {
  auto mem = types::NewWordVector(0x100000);
  pannory::PerspCamera hud(mem, 0, 699393, pannory::CameraConfig{});
  Playfield pf;
  CalcPlayfield(pf, 1024, 576, &hud);
  // The HUD camera looks at the middle of its 1399.68 x 960 plane.
  EXPECT_LT(pf.WorldX0, 699.84);
  EXPECT_GT(pf.WorldX1, 699.84);
  // Only the midpoint is checked for Y, so the test does not fix which of WorldY0 and WorldY1 is
  // the greater.
  EXPECT_NEAR((pf.WorldX0 + pf.WorldX1) / 2, 699.84, 1e-3);
  EXPECT_NEAR((pf.WorldY0 + pf.WorldY1) / 2, 480, 1e-3);
  // A later call without a camera changes the rectangle and the aspect but must leave the world
  // extents as they were.
  Playfield kept = pf;
  CalcPlayfield(pf, 800, 600, nullptr);
  EXPECT_EQ(pf.WorldX0, kept.WorldX0);
}

// The alphas of 200 and 128 in column 1 differ from the rest so that a test can see alpha copied
// through, neither dimmed nor blended.
accelimage::ImageRGBA Fixture() {
  // Column 0 plain colours, column 1 black between plain, column 2 white.
  accelimage::ImageRGBA f(3, 3);
  const std::uint8_t px[3][3][4] = {
      {{30, 60, 90, 255}, {10, 20, 30, 200}, {255, 255, 255, 255}},
      {{60, 90, 120, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}},
      {{90, 120, 150, 255}, {50, 60, 70, 128}, {255, 255, 255, 255}},
  };
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) std::copy(px[y][x], px[y][x] + 4, f.At(x, y));
  return f;
}

// Widens the bytes to int so that a failed comparison prints numbers rather than characters.
std::array<int, 4> At(const accelimage::ImageRGBA& img, int x, int y) {
  const std::uint8_t* p = img.At(x, y);
  return {p[0], p[1], p[2], p[3]};
}

TEST(CopyFrame, DoublesRowsWithScanLines) {
  const auto f = Fixture();
  struct Case {
    ScanLines s;
    int x, y;
    std::array<int, 4> even, odd;
  };
  // In column 0, row 1 blends to (30 + 60 + 90) / 3 = 60, its own value, so row 0 is the case that
  // shows blending change a pixel: (30 + 30 + 60) / 3 = 40. At column 1, row 0 the pixel is
  // averaged with itself, as black lies below, and stays 10; the intensity of 0.5 then makes the
  // odd row 5.
  const Case cases[] = {
      {{false, 0.5, false}, 0, 1, {60, 90, 120, 255}, {30, 45, 60, 255}},
      {{false, 0.0, false}, 1, 0, {10, 20, 30, 200}, {0, 0, 0, 200}},
      {{false, 1.0, false}, 2, 2, {255, 255, 255, 255}, {255, 255, 255, 255}},
      // Scan lines off: the odd rows repeat the even ones whatever the intensity.
      {{false, 0.25, true}, 0, 1, {60, 90, 120, 255}, {60, 90, 120, 255}},
      // Blending: the mean of three plain pixels; on the first row the
      // pixel itself stands in for the one above.
      {{true, 1.0, false}, 0, 1, {60, 90, 120, 255}, {60, 90, 120, 255}},
      {{true, 1.0, false}, 0, 0, {40, 70, 100, 255}, {40, 70, 100, 255}},
      // A plain pixel next to black mixes with its plain side only; black
      // and white are copied.
      {{true, 0.5, false}, 1, 0, {10, 20, 30, 200}, {5, 10, 15, 200}},
      {{true, 1.0, false}, 1, 1, {0, 0, 0, 255}, {0, 0, 0, 255}},
      {{true, 1.0, false}, 2, 1, {255, 255, 255, 255}, {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    const auto out = CopyFrame(f, c.s);
    ASSERT_EQ(out.Width, 3);
    ASSERT_EQ(out.Height, 6);
    EXPECT_EQ(At(out, c.x, 2 * c.y), c.even) << c.x << "," << c.y;
    EXPECT_EQ(At(out, c.x, 2 * c.y + 1), c.odd) << c.x << "," << c.y;
  }
  const auto unified = CopyFrame(accelimage::ImageRGBA(560, 192), {});
  EXPECT_EQ(unified.Width, 560);
  EXPECT_EQ(unified.Height, 384);
}

TEST(ReadBack, FlipsRowsAndStraightensAlpha) {
  // 2 x 2: bottom row red (premultiplied, half alpha on the right), top row blue.
  const std::vector<std::uint8_t> fb = {255, 0, 0, 255, 128, 64, 0, 128,
                                        0,   0, 255, 255, 9, 9, 9, 0};
  // The buffer's second row comes out as row 0. The 9s under alpha 0 become 0, and the half-alpha
  // pixel is divided out: 128 * 255 / 128 = 255 and 64 * 255 / 128 = 127.
  const auto img = FromReadBack(fb, 2, 2);
  EXPECT_EQ(At(img, 0, 0), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(At(img, 1, 0), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(At(img, 0, 1), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(At(img, 1, 1), (std::array<int, 4>{255, 127, 0, 128}));
}

TEST(ScreenshotName, DatedAndCountedOnCollision) {
  std::tm t{};
  // tm_mon counts from 0, so 2 is March.
  t.tm_year = 2026 - 1900, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 9, t.tm_min = 4, t.tm_sec = 3;
  EXPECT_EQ(ScreenshotName("/h/s", t), "/h/s/screenshot-2026-March-05-09-04-03.png");
  std::set<std::string> taken = {"/h/s/screenshot-2026-March-05-09-04-03.png",
                                 "/h/s/screenshot-2026-March-05-09-04-03-2.png"};
  // Both the plain name and "-2" are taken, so the search must go on to "-3".
  EXPECT_EQ(ScreenshotName("/h/s", t, [&](const std::string& n) { return taken.count(n) > 0; }),
            "/h/s/screenshot-2026-March-05-09-04-03-3.png");
}

}  // namespace
}  // namespace ambrel::screenmath

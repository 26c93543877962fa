#include <gtest/gtest.h>

#include <cmath>

#include "core/types/videopalette.h"

namespace ambrel::types {
namespace {

VideoColor C(int r, int g, int b, int a = 255, int o = 0, int d = 0) {
  return {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
          static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(a),
          static_cast<std::int8_t>(o), static_cast<std::uint8_t>(d)};
}

TEST(VideoColor, BinaryFormAndText) {
  VideoColor c = C(1, 2, 3, 4, -5, 6);
  EXPECT_EQ(c.MarshalBinary(), (std::vector<std::uint8_t>{1, 2, 3, 4, 0xFB, 6}));
  VideoColor d;
  std::vector<std::uint8_t> five{9, 9, 9, 9, 9};
  EXPECT_EQ(d.UnmarshalBinary(five).message(), "Not enough data");
  EXPECT_EQ(d, VideoColor{});
  auto bytes = c.MarshalBinary();
  bytes.push_back(77);
  EXPECT_FALSE(d.UnmarshalBinary(bytes));
  EXPECT_EQ(d, c);
  EXPECT_NEAR(C(0, 0, 0).EuclideanDistance(C(255, 255, 255)), std::sqrt(3.0), 1e-12);
  EXPECT_EQ(C(9, 9, 9, 1).PerceptualDistance(C(9, 9, 9, 200, 5, 5)), 0);
  EXPECT_GT(C(0, 0, 0).PerceptualDistance(C(255, 255, 255)), 200);
}

TEST(VideoPalette, GetFromRGB12AndCopies) {
  VideoPalette p;
  EXPECT_FALSE(p.Get(0));
  int values[] = {0, 0x0F0, 0xFFF};
  p.FromRGB12(values);
  EXPECT_EQ(*p.Get(0), C(15, 15, 15, 0, 0, 20));
  EXPECT_EQ(*p.Get(1), C(15, 255, 15, 255, 0, 20));
  EXPECT_EQ(*p.Get(2), C(255, 255, 255, 255, 0, 20));
  EXPECT_EQ(*p.Get(3), *p.Get(0));
  EXPECT_FALSE(p.Get(-1));
  EXPECT_TRUE(p.Get(-3));

  VideoPalette q;
  q.Items = {C(10, 20, 31, 7, 3, 3)};
  EXPECT_EQ(q.Desaturate().Items[0], C(20, 20, 20, 7));
  EXPECT_EQ(q.Tint(255, 0, 128).Items[0], C(20, 0, 10, 7));
  EXPECT_EQ(q.Tint(255, 255, 255).Items, q.Desaturate().Items);

  VideoPalette s;
  s.Items = {C(1, 2, 3, 4, -5, 6), VideoColor{}};
  EXPECT_EQ(s.String(), "RGBAOD(1,2,3,4,-5,6);RGBAOD(0,0,0,0,0,0)");
  EXPECT_EQ(VideoPalette{}.String(), "");
}

TEST(VideoPalette, BinaryForm) {
  VideoPalette big;
  big.Items.resize(300, C(1, 2, 3));
  auto b = big.MarshalBinary();
  EXPECT_EQ(b.size(), 1801u);
  EXPECT_EQ(b[0], 44);

  VideoPalette p;
  p.Items = {C(1, 1, 1)};
  std::vector<std::uint8_t> zero{0};
  EXPECT_FALSE(p.UnmarshalBinary(zero));
  EXPECT_EQ(p.Size(), 0);
  p.Items = {C(1, 1, 1)};
  std::vector<std::uint8_t> shortData{2, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(p.UnmarshalBinary(shortData).message(), "Not enough data");
  EXPECT_EQ(p.Size(), 1);
  EXPECT_EQ(p.UnmarshalBinary({}).message(), "Not enough data");
  VideoPalette r;
  r.Items = {C(1, 2, 3, 4, -5, 6), C(7, 8, 9)};
  VideoPalette back;
  ASSERT_FALSE(back.UnmarshalBinary(r.MarshalBinary()));
  EXPECT_EQ(back.Items, r.Items);
}

TEST(VideoPalette, Matching) {
  VideoPalette empty;
  EXPECT_EQ(empty.GetMatch({1, 2, 3, 4}, true), -1);
  EXPECT_EQ(empty.PCache.at(Color16{1, 2, 3, 4}.Key()), -1);

  VideoPalette p;
  p.Items = {C(0, 0, 0), C(100, 100, 100), C(200, 0, 0), C(100, 100, 100), C(0, 0, 200)};
  struct Case {
    Color16 q;
    bool perceptual;
    int want;
  };
  const Case cases[] = {
      {{100 << 8, 100 << 8, 100 << 8, 0}, true, 1},  // exact, lowest of equal entries
      {{100 << 8, 100 << 8, 100 << 8, 0}, false, 1},
      {{(200 << 8) | 0xFF, 5 << 8, 0, 0}, true, 2},  // low byte ignored
      {{0, 0, 250 << 8, 0}, false, 4},
  };
  for (const auto& k : cases) EXPECT_EQ(p.GetMatch(k.q, k.perceptual), k.want);
  // Equal distances: the lower index wins (black and blue both 100 from (0,0,100)).
  VideoPalette tie;
  tie.Items = {C(0, 0, 0), C(0, 0, 200)};
  EXPECT_EQ(tie.GetMatch({0, 0, 100 << 8, 0}, false), 0);
  // Cached answers stay even when the items change.
  p.Items.clear();
  EXPECT_EQ(p.GetMatch({0, 0, 250 << 8, 0}, false), 4);
}

}  // namespace
}  // namespace ambrel::types

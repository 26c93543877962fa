/*
 * Exercises the sprite controller on a plain word run long enough to hold the sprite area at its
 * fixed base, so raw words can be read back and the bit layout pinned down. The cases cover the
 * text form, field masking, sprite numbers out of range, turns and flips, and collision boxes.
 */
#include <gtest/gtest.h>

#include "core/types/spriteconfig.h"

namespace ambrel::types {
namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SpriteText, EncodesAndDecodes) {
  SpriteData zero{};
  // The 576 blank pixels make 48 runs of 12, each a digit and Z.
  EXPECT_EQ(EncodeSpriteDefinition(zero), Repeat("0Z", 48));
  SpriteData one{};
  one[0][0] = 15;
  // After the F, 575 zeros remain: 47 runs of 12 take 564, and the last 11 are a digit with Y for
  // ten repeats.
  std::string want = "F" + Repeat("0Z", 47) + "0Y";
  EXPECT_EQ(EncodeSpriteDefinition(one), want);
  EXPECT_EQ(want.size(), 97u);
  EXPECT_EQ(DecodeSpriteDefinition(want), one);
  EXPECT_EQ(DecodeSpriteDefinition(Repeat("0Z", 48)), zero);

  SpriteData three = DecodeSpriteDefinition("3Z");
  for (int x = 0; x < 24; ++x) EXPECT_EQ(three[x][0], x < 12 ? 3 : 0) << x;
  EXPECT_EQ(three[0][1], 0);
  // Unknown characters are skipped; text past the last pixel is ignored.
  EXPECT_EQ(DecodeSpriteDefinition("a-b!") [1][0], 11);
  EXPECT_EQ(DecodeSpriteDefinition(Repeat("1", 600))[23][23], 1);
}

TEST(Sprites, AttributesStayInTheirFields) {
  auto mem = NewWordVector(0x100000);
  SpriteController sc(mem);
  sc.SetSpriteAttr(5, 1023, 17, 2, 1, 3, 9, 4, 5, 6);
  auto a = sc.GetSpriteAttr(5);
  EXPECT_EQ(a.X, 1023);
  EXPECT_EQ(a.Y, 17);
  EXPECT_EQ(a.Rotation, 2);
  EXPECT_EQ(a.Flip, 1);
  EXPECT_EQ(a.Scale, 3);
  EXPECT_EQ(a.Color, 9);
  EXPECT_EQ(a.BoundsSize, 6);
  sc.SetBounds(6, 0, 0, 0);
  EXPECT_EQ(sc.GetSpriteAttr(6).BoundsSize, 24);

  // Values wider than their fields do not spill into neighbours.
  sc.SetSpriteAttr(7, 5000, 0, 9, 0, 0, 99, 0, 0, 0);
  a = sc.GetSpriteAttr(7);
  EXPECT_EQ(a.Y, 0);
  EXPECT_EQ(a.Flip, 0);
  EXPECT_EQ(mem->Read(kSpriteBase + 2 + 7) >> 45, 0u);
  // Sprite numbers of 128 and above write nothing.
  SpriteData def{};
  def[3][3] = 7;
  sc.SetSpriteData(0, def);
  sc.SetSpriteAttr(128, 1, 1, 1, 1, 1, 1, 1, 1, 1);
  sc.SetEnabled(130, true);
  sc.SetSpriteData(200, def);
  sc.SetRotation(128, 1);
  EXPECT_EQ(sc.GetSpriteData(0), def);
  // Storing the pixels of sprite 0 cleared this word, and the calls with numbers out of range must
  // not have changed it.
  EXPECT_EQ(mem->Read(kSpriteBase + 2), 0u);
  // This is the first word past the last definition.
  EXPECT_EQ(mem->Read(kSpriteBase + 130 + 48 * 128), 0u);
  EXPECT_EQ(sc.GetSpriteAttr(128).X, 0);
  EXPECT_FALSE(sc.GetEnabled(130));
}

TEST(Sprites, DefinitionsAndTransforms) {
  auto mem = NewWordVector(0x100000);
  SpriteController sc(mem);
  SpriteData d{};
  // The pixels test both words of a row: columns 0 and 16 sit in the top four bits of their words,
  // and column 23 starts at bit 32.
  d[0][0] = 1;
  d[16][0] = 2;
  d[23][1] = 0xF;
  sc.SetEnabled(3, true);
  sc.SetSpriteAttr(3, 10, 10, 0, 0, 0, 1, 0, 0, 0);
  sc.SetSpriteData(3, d);
  EXPECT_EQ(mem->Read(kSpriteBase + 130 + 48 * 3), 1ull << 60);
  EXPECT_EQ(mem->Read(kSpriteBase + 130 + 48 * 3 + 1), 2ull << 60);
  EXPECT_EQ(mem->Read(kSpriteBase + 130 + 48 * 3 + 3), 0xFull << 32);
  EXPECT_EQ(sc.GetSpriteData(3), d);
  EXPECT_EQ(mem->Read(kSpriteBase + 2 + 3), 0u);  // attributes reset
  EXPECT_TRUE(sc.GetEnabled(3));
  EXPECT_EQ(sc.GetDefinition(3), EncodeSpriteDefinition(d));

  SpriteData top{};
  for (int x = 0; x < 24; ++x) top[x][0] = 5;
  sc.SetSpriteData(3, top);
  sc.SetRotation(3, 1);
  auto r = sc.GetSpriteData(3);
  // A right turn carries the top row to the right-hand column.
  for (int y = 0; y < 24; ++y) EXPECT_EQ(r[23][y], 5) << y;
  EXPECT_EQ(sc.GetRotation(3), 1);
  sc.SetSpriteData(3, d);
  // Going to 2 uses two right turns and coming back uses two left turns, so this checks that the
  // pairs cancel out.
  sc.SetRotation(3, 2);
  sc.SetRotation(3, 0);
  EXPECT_EQ(sc.GetSpriteData(3), d);

  sc.SetFlip(3, 2);
  EXPECT_EQ(sc.GetSpriteData(3)[23][0], 1);
  sc.SetFlip(3, 1);  // both bits change
  // The pixel was at (23,0) after the first flip, so both mirrors bring it to (0,23).
  EXPECT_EQ(sc.GetSpriteData(3)[0][23], 1);
  sc.SetFlip(3, 0);
  EXPECT_EQ(sc.GetSpriteData(3), d);

  // A bounds box reaching past the grid transforms only what lies inside.
  sc.SetBounds(3, 20, 20, 10);
  sc.SetRotation(3, 1);
  // The box starts at column and row 20, so the corner pixel lies outside it and must stay.
  EXPECT_EQ(sc.GetSpriteData(3)[0][0], 1);
}

TEST(Sprites, Collisions) {
  auto mem = NewWordVector(0x100000);
  SpriteController sc(mem);
  for (int n : {1, 2, 3}) sc.SetEnabled(n, true);
  sc.SetSpriteAttr(1, 0, 0, 0, 0, 0, 1, 0, 0, 24);
  // Shares column 23 with sprite 1, while sprite 3 starts at 24 and just touches sprite 1.
  sc.SetSpriteAttr(2, 23, 0, 0, 0, 0, 1, 0, 0, 24);
  sc.SetSpriteAttr(3, 24, 0, 0, 0, 0, 1, 0, 0, 24);
  sc.SetSpriteAttr(4, 0, 0, 0, 0, 0, 1, 0, 0, 24);  // off
  EXPECT_EQ(sc.FindCollidingSprites(0, 0, 0, 0, 24, 0, 1), (std::vector<int>{2}));
  // Size 0 counts as 24, and sprite 2 covers columns 23 to 46, so it is hit; sprite 3 is left out
  // by the last argument.
  EXPECT_EQ(sc.FindCollidingSprites(24, 0, 0, 0, 0, 0, 3), (std::vector<int>{2}));
  // Scale 1 doubles the box to 48, which reaches all three enabled sprites; sprite 4 lies under it
  // too but is off.
  EXPECT_EQ(sc.FindCollidingSprites(0, 0, 0, 0, 24, 1, -1), (std::vector<int>{1, 2, 3}));
  sc.Reset();
  EXPECT_TRUE(sc.GetEnabledIndexes().empty());
}

}  // namespace
}  // namespace ambrel::types

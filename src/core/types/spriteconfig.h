// The 128 hardware-style sprites of a slot, kept in a fixed area of its
// memory from word 655085: two enable words, one attribute word per sprite
// and a 48-word pixel definition per sprite (24 x 24 pixels of 16 colours,
// four bits each). The controller is a view and keeps nothing; the
// renderer reads the same words each frame. Also the run-length text form
// in which the sprite commands set and return a definition.
//
// Attribute word: x 0-9, y 10-19, rotation 20-21, flip 22-23, scale
// 24-25, bounds x 26-30, bounds y 31-35, bounds size 36-40 (0 means 24),
// colour 41-44. Setters mask every value to its field and ignore sprite
// numbers outside 0-127, so nothing is written outside the sprite area.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/types/slotwords.h"

namespace ambrel::types {

inline constexpr std::int64_t kSpriteBase = 655085;  // 0x9FEED
inline constexpr int kSpriteCount = 128;
inline constexpr int kSpriteSide = 24;

// Pixel values indexed [x][y].
using SpriteData = std::array<std::array<std::uint8_t, kSpriteSide>, kSpriteSide>;

struct SpriteAttr {
  int X = 0, Y = 0, Rotation = 0, Flip = 0, Scale = 0, BoundsX = 0, BoundsY = 0, BoundsSize = 0,
      Color = 0;
};

std::string EncodeSpriteDefinition(const SpriteData& d);
SpriteData DecodeSpriteDefinition(std::string_view text);

class SpriteController {
 public:
  explicit SpriteController(WordBlockPtr slot, std::int64_t base = kSpriteBase)
      : M(std::move(slot)), Base(base) {}

  int Index() const { return M->Slot(); }
  bool GetEnabled(int n) const;
  void SetEnabled(int n, bool on);
  std::vector<int> GetEnabledIndexes() const;
  SpriteAttr GetSpriteAttr(int n) const;
  void SetSpriteAttr(int n, int x, int y, int rotation, int flip, int scale, int colour,
                     int boundsX, int boundsY, int boundsSize);
  int GetX(int n) const { return GetSpriteAttr(n).X; }
  int GetY(int n) const { return GetSpriteAttr(n).Y; }
  int GetRotation(int n) const { return GetSpriteAttr(n).Rotation; }
  int GetFlip(int n) const { return GetSpriteAttr(n).Flip; }
  int GetScale(int n) const { return GetSpriteAttr(n).Scale; }
  int GetColor(int n) const { return GetSpriteAttr(n).Color; }
  void SetX(int n, int x);
  void SetY(int n, int y);
  void SetScale(int n, int scale);
  void SetColor(int n, int colour);
  void SetBounds(int n, int bx, int by, int size);
  void SetRotation(int n, int rotation);
  void SetFlip(int n, int flip);
  SpriteData GetSpriteData(int n) const;
  void SetSpriteData(int n, const SpriteData& pixels);
  std::string GetDefinition(int n) const { return EncodeSpriteDefinition(GetSpriteData(n)); }
  void SetDefinition(int n, std::string_view text) { SetSpriteData(n, DecodeSpriteDefinition(text)); }
  std::vector<int> FindCollidingSprites(int x, int y, int bx, int by, int size, int scale,
                                        int except) const;
  void Reset();

  WordBlockPtr M;
  std::int64_t Base;
  int dx = 0, dy = 0;

 private:
  void PutAttr(int n, const SpriteAttr& a);
};

}  // namespace ambrel::types

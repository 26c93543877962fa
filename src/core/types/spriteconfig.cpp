/*
 * Reads and changes sprites by unpacking their words from the slot run, editing fields and packing
 * them back. Turns and flips rewrite the stored pixels; the attribute word remembers the current
 * orientation, and the next turn or flip is worked out as the difference from it. Storing pixels
 * zeroes the attribute word, so a caller that wants both must store the pixels first and the
 * attributes last. The text form passes through a full pixel grid in both directions, and
 * collisions compare bounds boxes, not pixels.
 */
#include "core/types/spriteconfig.h"

#include <cctype>

namespace ambrel::types {

namespace {

bool Valid(int n) { return n >= 0 && n < kSpriteCount; }

// Masking before the shift wraps an oversized or negative value inside its own field: 5000 in 10
// bits becomes 904.
std::uint64_t Field(int v, int bits, int shift) {
  return (static_cast<std::uint64_t>(v) & ((std::uint64_t{1} << bits) - 1)) << shift;
}

enum Transform { kTurnRight, kTurnLeft, kMirrorV, kMirrorH };

// Reads from d and writes to a copy, so a pixel is never read after being overwritten, and pixels
// outside the bounds box stay as they were. With a box at 0,0 of size 24, a right turn sends (0,0)
// to (23,0).
SpriteData Apply(const SpriteData& d, const SpriteAttr& a, Transform t) {
  SpriteData out = d;
  int bx = a.BoundsX, by = a.BoundsY, s = a.BoundsSize;
  for (int dx = 0; dx < s; ++dx)
    for (int dy = 0; dy < s; ++dy) {
      int sx = bx + dx, sy = by + dy;
      // A bounds box may reach past the grid. A pixel whose source or target falls outside is
      // skipped, and a target that receives nothing keeps its old value.
      if (sx < 0 || sx >= kSpriteSide || sy < 0 || sy >= kSpriteSide) continue;
      int tx = 0, ty = 0;
      switch (t) {
        case kTurnRight: tx = bx + s - 1 - dy; ty = by + dx; break;
        case kTurnLeft: tx = bx + dy; ty = by + s - 1 - dx; break;
        case kMirrorV: tx = bx + dx; ty = by + s - 1 - dy; break;
        case kMirrorH: tx = bx + s - 1 - dx; ty = by + dy; break;
      }
      if (tx < 0 || tx >= kSpriteSide || ty < 0 || ty >= kSpriteSide) continue;
      out[tx][ty] = d[sx][sy];
    }
  return out;
}

struct Rect {
  long x0, y0, x1, y1;  // half-open
};

// One sprite pixel covers scale + 1 screen units, and the bounds offset grows with it: x 10, bx 4,
// size 6 and scale 1 span 18 to 30.
Rect BoxOf(int x, int y, int bx, int by, int size, int scale) {
  long k = scale + 1, s = size == 0 ? kSpriteSide : size;
  long x0 = x + bx * k, y0 = y + by * k;
  return {x0, y0, x0 + k * s, y0 + k * s};
}

}  // namespace

// A hex digit stands for one pixel and a letter P to Z for 1 to 11 repeats of it. Runs continue
// across row ends, because prev is not reset between rows.
std::string EncodeSpriteDefinition(const SpriteData& d) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  int prev = -1, count = 0;
  auto flush = [&] {
    if (count > 0) out += static_cast<char>('P' + count - 1);
    count = 0;
  };
  for (int y = 0; y < kSpriteSide; ++y)
    for (int x = 0; x < kSpriteSide; ++x) {
      int v = d[x][y] & 15;
      if (v == prev && count < 11) {
        ++count;
      } else if (v == prev) {
        // A twelfth repeat has no letter, so the run closes with Z and this pixel starts a new run
        // with its own digit.
        out += 'Z';
        out += kDigits[v];
        count = 0;
      } else {
        flush();
        out += kDigits[v];
      }
      prev = v;
    }
  flush();
  return out;
}

// Accepts either letter case. Pixels the text does not reach stay 0, and a repeat letter before
// the first digit repeats 0.
SpriteData DecodeSpriteDefinition(std::string_view text) {
  SpriteData d{};
  int x = 0, y = 0, prev = 0;
  auto store = [&](int v) {
    // A repeat letter can run past the last pixel halfway through, so the row is checked for each
    // pixel and not just for each character.
    if (y >= kSpriteSide) return;
    d[x][y] = static_cast<std::uint8_t>(v);
    if (++x == kSpriteSide) {
      x = 0;
      ++y;
    }
  };
  for (char raw : text) {
    if (y >= kSpriteSide) break;
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
    if (c >= '0' && c <= '9') {
      prev = c - '0';
      store(prev);
    } else if (c >= 'a' && c <= 'f') {
      prev = c - 'a' + 10;
      store(prev);
    } else if (c >= 'p' && c <= 'z') {
      for (int i = 0; i <= c - 'p'; ++i) store(prev);
    }
  }
  return d;
}

bool SpriteController::GetEnabled(int n) const {
  if (!Valid(n)) return false;
  return (M->Read(Base + n / 64) >> (n % 64)) & 1;
}

void SpriteController::SetEnabled(int n, bool on) {
  if (!Valid(n)) return;
  // Sprites 0 to 63 share the first enable word and 64 to 127 the second; changing one bit of the
  // word read leaves the neighbours alone.
  std::uint64_t w = M->Read(Base + n / 64), bit = std::uint64_t{1} << (n % 64);
  M->Write(Base + n / 64, on ? w | bit : w & ~bit);
}

std::vector<int> SpriteController::GetEnabledIndexes() const {
  std::vector<int> out;
  for (int n = 0; n < kSpriteCount; ++n)
    if (GetEnabled(n)) out.push_back(n);
  return out;
}

SpriteAttr SpriteController::GetSpriteAttr(int n) const {
  if (!Valid(n)) return {};
  std::uint64_t w = M->Read(Base + 2 + n);
  auto f = [w](int shift, int bits) { return static_cast<int>((w >> shift) & ((1u << bits) - 1)); };
  // The values follow the member order of SpriteAttr, where Color comes last, although
  // SetSpriteAttr takes the colour before the bounds.
  SpriteAttr a{f(0, 10), f(10, 10), f(20, 2), f(22, 2), f(24, 2), f(26, 5), f(31, 5), f(36, 5),
               f(41, 4)};
  // A setter that reads and writes back therefore stores 24 where 0 stood; both mean the full
  // grid.
  if (a.BoundsSize == 0) a.BoundsSize = kSpriteSide;
  return a;
}

void SpriteController::SetSpriteAttr(int n, int x, int y, int rotation, int flip, int scale,
                                     int colour, int boundsX, int boundsY, int boundsSize) {
  if (!Valid(n)) return;
  M->Write(Base + 2 + n, Field(x, 10, 0) | Field(y, 10, 10) | Field(rotation, 2, 20) |
                             Field(flip, 2, 22) | Field(scale, 2, 24) | Field(boundsX, 5, 26) |
                             Field(boundsY, 5, 31) | Field(boundsSize, 5, 36) |
                             Field(colour, 4, 41));
}

void SpriteController::PutAttr(int n, const SpriteAttr& a) {
  SetSpriteAttr(n, a.X, a.Y, a.Rotation, a.Flip, a.Scale, a.Color, a.BoundsX, a.BoundsY,
                a.BoundsSize);
}

void SpriteController::SetX(int n, int x) {
  auto a = GetSpriteAttr(n);
  a.X = x;
  PutAttr(n, a);
}
void SpriteController::SetY(int n, int y) {
  auto a = GetSpriteAttr(n);
  a.Y = y;
  PutAttr(n, a);
}
void SpriteController::SetScale(int n, int scale) {
  auto a = GetSpriteAttr(n);
  a.Scale = scale;
  PutAttr(n, a);
}
void SpriteController::SetColor(int n, int colour) {
  auto a = GetSpriteAttr(n);
  a.Color = colour;
  PutAttr(n, a);
}
void SpriteController::SetBounds(int n, int bx, int by, int size) {
  auto a = GetSpriteAttr(n);
  a.BoundsX = bx;
  a.BoundsY = by;
  a.BoundsSize = size;
  PutAttr(n, a);
}

void SpriteController::SetRotation(int n, int r) {
  if (!Valid(n)) return;
  auto a = GetSpriteAttr(n);
  r &= 3;
  if (r == a.Rotation) return;
  SpriteData d = GetSpriteData(n);
  // Counts quarter turns to the right, with the sum kept positive: from 3 to 0 gives -3, then 1,
  // so one right turn.
  switch (((r - a.Rotation) % 4 + 4) % 4) {
    case 1: d = Apply(d, a, kTurnRight); break;
    case 2:
      // For a box inside the grid both branches give the same half turn. For one reaching past it
      // they can differ, since different pixels drop out on the way.
      if (a.Rotation < 2)
        d = Apply(Apply(d, a, kTurnRight), a, kTurnRight);
      else
        d = Apply(Apply(d, a, kTurnLeft), a, kTurnLeft);
      break;
    case 3: d = Apply(d, a, kTurnLeft); break;
  }
  // Must come before PutAttr: it clears the attribute word, and from then on only the copy in a
  // holds the position, colour and bounds.
  SetSpriteData(n, d);
  a.Rotation = r;
  PutAttr(n, a);
}

void SpriteController::SetFlip(int n, int f) {
  if (!Valid(n)) return;
  auto a = GetSpriteAttr(n);
  f &= 3;
  if (f == a.Flip) return;
  SpriteData d = GetSpriteData(n);
  // Bit 0 mirrors top to bottom and bit 1 left to right. Going from 1 to 2 changes both bits, so
  // both mirrors run.
  int changed = f ^ a.Flip;
  if (changed == 1) {
    d = Apply(d, a, kMirrorV);
  } else if (changed == 2) {
    d = Apply(d, a, kMirrorH);
  } else if (a.Flip == 1 || a.Flip == 3) {
    d = Apply(Apply(d, a, kMirrorV), a, kMirrorH);
  } else {
    d = Apply(Apply(d, a, kMirrorH), a, kMirrorV);
  }
  SetSpriteData(n, d);
  a.Flip = f;
  PutAttr(n, a);
}

SpriteData SpriteController::GetSpriteData(int n) const {
  SpriteData d{};
  if (!Valid(n)) return d;
  // The definitions follow the 2 enable words and 128 attribute words. Each row takes two words
  // with the leftmost pixel in the top four bits; the second word holds 8 pixels and leaves its
  // low 32 bits unused.
  std::int64_t at = Base + 130 + 48 * n;
  for (int y = 0; y < kSpriteSide; ++y)
    for (int x = 0; x < kSpriteSide; ++x) {
      std::uint64_t w = M->Read(at + 2 * y + x / 16);
      d[x][y] = static_cast<std::uint8_t>((w >> (4 * (15 - x % 16))) & 15);
    }
  return d;
}

void SpriteController::SetSpriteData(int n, const SpriteData& pixels) {
  if (!Valid(n)) return;
  std::vector<std::uint64_t> words(48, 0);
  for (int y = 0; y < kSpriteSide; ++y)
    for (int x = 0; x < kSpriteSide; ++x)
      words[2 * y + x / 16] |= std::uint64_t{pixels[x][y] & 15u} << (4 * (15 - x % 16));
  M->BlockWrite(Base + 130 + 48 * n, words);
  // A new definition starts with cleared position, bounds and orientation, but the enable bit is
  // kept.
  M->Write(Base + 2 + n, 0);
}

// The tested box comes from the arguments, so a position can be tried before a sprite is moved
// there. Disabled sprites are ignored, and an except of -1 leaves none out.
std::vector<int> SpriteController::FindCollidingSprites(int x, int y, int bx, int by, int size,
                                                        int scale, int except) const {
  Rect r = BoxOf(x, y, bx, by, size, scale);
  std::vector<int> out;
  for (int n : GetEnabledIndexes()) {
    if (n == except) continue;
    auto a = GetSpriteAttr(n);
    Rect s = BoxOf(a.X, a.Y, a.BoundsX, a.BoundsY, a.BoundsSize, a.Scale);
    // Boxes that merely touch do not collide: 0 to 24 against 24 to 48 gives a smallest end of 24
    // and a largest start of 24.
    if (std::min(r.x1, s.x1) > std::max(r.x0, s.x0) && std::min(r.y1, s.y1) > std::max(r.y0, s.y0))
      out.push_back(n);
  }
  return out;
}

void SpriteController::Reset() {
  for (int n = 0; n < kSpriteCount; ++n) {
    SetEnabled(n, false);
    SetSpriteData(n, SpriteData{});
    M->Write(Base + 2 + n, 0);
  }
}

}  // namespace ambrel::types

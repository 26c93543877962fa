/*
 * Walks a shape table from its start point, collects each grid pixel it plots once, then hands the
 * sorted pixels to the buffer's own ApplyShapePoint. Applying waits until the walk ends, so a path
 * that crosses itself can't toggle a pixel twice or collide with itself.
 */
#include "core/hires/hgrcontrollable.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ambrel::hires {

void BitmapBuffer::Shape(const ShapeEntry& shape, int x, int y, int scale, double rotation,
                         std::uint64_t colour, bool draw) {
  constexpr int kPixels = 280 * 192;
  if (Reached.size() != kPixels) Reached.assign(kPixels, 0);
  Spritedata.clear();
  CollisionCount = 0;
  double px = x, py = y;
  std::size_t end = 0;
  while (end < shape.size() && shape[end] != 0) ++end;
  // Bytes with no terminating 0 after them draw nothing.
  if (end == shape.size()) end = 0;
  auto value = draw ? static_cast<std::int64_t>(colour) : -static_cast<std::int64_t>(colour);
  for (std::size_t i = 0; i < end; ++i) {
    int b = shape[i] & 0xFF;
    // Each byte holds up to three moves, lowest bits first: at rotation 0, 0x25 is 5, plot and go
    // right, then 4, plot and go up. The third has only two bits, so it never plots.
    for (int k = 0; k < 3 && b != 0; ++k) {
      int v = b % 8;
      b >>= 3;
      bool plot = v & 4;
      double angle = rotation + 90.0 * (v & 3);
      while (angle >= 360) angle -= 360;
      double rad = angle * std::numbers::pi / 180.0;
      double sx = std::sin(rad), cy = std::cos(rad);
      for (int s = 0; s < scale; ++s) {
        int kx = static_cast<int>(std::floor(px + 0.5)), ky = static_cast<int>(std::floor(py + 0.5));
        if (plot && kx >= 0 && kx < 280 && ky >= 0 && ky < 192 && !Reached[kx + 280 * ky]) {
          Reached[kx + 280 * ky] = 1;
          Spritedata.push_back(kx + 280 * ky);
        }
        // This is the last position stepped from, plotted or not, and may lie off the grid.
        LASTX = kx;
        LASTY = ky;
        px += sx;
        py -= cy;
      }
    }
  }
  // Each pixel once, in the order of its key.
  std::sort(Spritedata.begin(), Spritedata.end());
  for (int key : Spritedata) {
    // Unmarking here keeps Reached all zero between shapes.
    Reached[key] = 0;
    ApplyShapePoint(key % 280, key / 280, value, draw);
  }
  CollisionCount %= 256;
}

void BitmapBuffer::ApplyShapePoint(int lx, int ly, std::int64_t value, bool draw) {
  std::uint32_t c = ColorAt(lx, ly);
  if (draw) {
    if (c != 0 && value != 0) ++CollisionCount;
    Plot(lx, ly, static_cast<std::uint64_t>(value));
  } else {
    std::uint32_t n = c < 4 ? 3 - c : 7 - (c % 4);
    if (c == 0 || c == 4) ++CollisionCount;
    Plot(lx, ly, n);
  }
}

}  // namespace ambrel::hires

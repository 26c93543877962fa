// Straight lines on bitmap buffers. `WalkLine` is the one Bresenham walk:
// it hands every point from the start to the end (both included) to its
// plot callback, so each drawing routine decides what a point puts on the
// screen. `BrenshamLine` plots every step two pixels wide (the point and the
// one to its right) so hi-res lines keep their colour.
#pragma once

#include <cstdlib>

#include "core/hires/hgrcontrollable.h"

namespace ambrel::hires {

template <class Plot>
void WalkLine(int x0, int y0, int x1, int y1, Plot&& plot) {
  // The error term is kept wide so that far-apart ends cannot overflow it.
  const long long dx = std::llabs(static_cast<long long>(x1) - x0);
  const long long dy = std::llabs(static_cast<long long>(y1) - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  long long err = dx - dy;
  int x = x0, y = y0;
  for (;;) {
    plot(x, y);
    if (x == x1 && y == y1) return;
    const long long e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 < dx) {
      err += dx;
      y += sy;
    }
  }
}

void BrenshamLine(int x0, int y0, int x1, int y1, std::uint64_t colour, HGRControllable& buffer);

}  // namespace ambrel::hires

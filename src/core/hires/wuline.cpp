#include "core/hires/wuline.h"

#include <cstdlib>

namespace ambrel::hires {

void BrenshamLine(int x0, int y0, int x1, int y1, std::uint64_t colour, HGRControllable& buffer) {
  long long dx = std::llabs(static_cast<long long>(x1) - x0);
  long long dy = std::llabs(static_cast<long long>(y1) - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  long long err = dx - dy;
  int x = x0, y = y0;
  for (;;) {
    buffer.Plot(x, y, colour);
    buffer.Plot(x + 1, y, colour);
    if (x == x1 && y == y1) break;
    long long e2 = 2 * err;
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

}  // namespace ambrel::hires

/*
 * Plots two pixels per `WalkLine` step, so a line reaches one column past its rightmost end.
 */
#include "core/hires/wuline.h"

namespace ambrel::hires {

void BrenshamLine(int x0, int y0, int x1, int y1, std::uint64_t colour, HGRControllable& buffer) {
  WalkLine(x0, y0, x1, y1, [&](int x, int y) {
    buffer.Plot(x, y, colour);
    buffer.Plot(x + 1, y, colour);
  });
}

}  // namespace ambrel::hires

// Straight lines on any bitmap buffer, every step plotted two pixels wide
// (the point and the one to its right) so hi-res lines keep their colour.
#pragma once

#include "core/hires/hgrcontrollable.h"

namespace ambrel::hires {

void BrenshamLine(int x0, int y0, int x1, int y1, std::uint64_t colour, HGRControllable& buffer);

}  // namespace ambrel::hires

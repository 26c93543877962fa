// Cell addresses of the 4096-word text and lo-res buffers. The Korvel
// interleave is the Apple II text-row order, row r = y / 2 at
// (r mod 8) x 128 + (r / 8) x 40 + column, inside four 1024-word pages
// chosen by column parity and row parity; the alternate form takes even
// columns from the second page (80-column pages exchanged).
#pragma once

#include <cstdint>

#include "core/types/textbuffer.h"

namespace ambrel::video {

constexpr std::int64_t baseOffsetKrv(int x, int y) {
  return types::InterleavedOffset(x, x, y);
}
constexpr std::int64_t baseOffsetKrvAlt(int x, int y) {
  return types::InterleavedOffset(x + 1, x, y);
}
constexpr std::int64_t baseOffsetLinear(int x, int y, int width, int height) {
  return (width > 0 ? x % width : 0) + static_cast<std::int64_t>(width) * (height > 0 ? y % height : 0);
}

}  // namespace ambrel::video

/*
 * Reads and writes single pixels of a packed bitmap by finding a pixel's word and its byte lane.
 * `Plot` and `ColorAt` share that arithmetic, and `ApplyShapePoint` builds on both to draw or
 * erase shape points while it counts collisions.
 */
#include "core/hires/indexedvideobuffer.h"

namespace ambrel::hires {

namespace {
// Pixel 5 is lane 1 of word 1, so its shift is (3 - 1) * 8 = 16.
int LaneShift(std::int64_t i) { return static_cast<int>(3 - i % 4) * 8; }
}  // namespace

void IndexedVideoBuffer::Plot(int x, int y, std::uint64_t colour) {
  if (x < 0 || x >= width || y < 0 || y >= height) return;
  std::int64_t i = x + static_cast<std::int64_t>(y) * width;
  int shift = LaneShift(i);
  std::uint64_t w = data->Read(i / 4) & 0xFFFFFFFFu;
  w = (w & ~(0xFFull << shift)) | ((colour & 0xFF) << shift);
  data->Write(i / 4, w);
}

std::uint32_t IndexedVideoBuffer::ColorAt(int x, int y) {
  if (x < 0 || x >= width || y < 0 || y >= height) return 0;
  std::int64_t i = x + static_cast<std::int64_t>(y) * width;
  return static_cast<std::uint32_t>((data->Read(i / 4) >> LaneShift(i)) & 0xFF);
}

void IndexedVideoBuffer::Fill(std::uint64_t colour) {
  // The multiplication copies the byte into all four lanes: 5 becomes 0x05050505.
  std::uint64_t w = (colour & 0xFF) * 0x01010101ull;
  for (std::int64_t p = 0; p < data->Size(); ++p) data->Write(p, w);
}

void IndexedVideoBuffer::Clear(std::uint64_t value) {
  // Unlike `Fill`, this stores the value as a whole word, not as a colour number.
  for (std::int64_t p = 0; p < data->Size(); ++p) data->Write(p, value);
}

std::vector<std::uint32_t> IndexedVideoBuffer::ColorsForScanLine(
    std::span<const std::uint64_t> words, bool) {
  std::vector<std::uint32_t> out(280);
  for (std::size_t i = 0; i < 280; ++i) {
    // A scanline shorter than 70 words reads its missing pixels as 0.
    std::uint64_t w = i / 4 < words.size() ? words[i / 4] : 0;
    out[i] = static_cast<std::uint32_t>((w >> LaneShift(static_cast<std::int64_t>(i))) & 0xFF);
  }
  return out;
}

void IndexedVideoBuffer::ApplyShapePoint(int lx, int ly, std::int64_t value, bool draw) {
  std::uint32_t c = ColorAt(lx, ly);
  if (draw) {
    if (c != 0 && value != 0) ++CollisionCount;
    Plot(lx, ly, static_cast<std::uint64_t>(value));
  } else {
    // Flips the low two bits, and 4-7 stay in their own group: 1 becomes 2, 5 becomes 6.
    std::uint32_t n = c < 4 ? 3 - c : 7 - (c % 4);
    if (c == 0 || c == 4) ++CollisionCount;
    Plot(lx, ly, n);
  }
}

}  // namespace ambrel::hires

// A plain bitmap of one 8-bit colour number per pixel, four pixels to a
// word (pixel i in lane i mod 4 of word i / 4, lane 0 in bits 24-31), with
// no interleave and no colour artefacts: the buffer of the linear extended
// hi-res layers.
#pragma once

#include "core/hires/hgrcontrollable.h"
#include "core/types/slotwords.h"

namespace ambrel::hires {

class IndexedVideoBuffer final : public BitmapBuffer {
 public:
  IndexedVideoBuffer(types::WordBlockPtr data, int width = 280, int height = 192)
      : data(std::move(data)), width(width), height(height) {}

  void Clear(std::uint64_t value) override;
  std::uint32_t ColorAt(int x, int y) override;
  std::vector<std::uint32_t> ColorsForScanLine(std::span<const std::uint64_t> words,
                                               bool mono) override;
  void Fill(std::uint64_t colour) override;
  int OffsetToScanline(std::int64_t offset) const override {
    return width > 0 ? static_cast<int>(offset * 4 / width) : 0;
  }
  void Plot(int x, int y, std::uint64_t colour) override;
  std::int64_t XYToOffset(int, int) const override { return 0; }

  types::WordBlockPtr data;
  int width, height;

 protected:
  void ApplyShapePoint(int lx, int ly, std::int64_t value, bool draw) override;
};

}  // namespace ambrel::hires

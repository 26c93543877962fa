// The Apple II hi-res page: 280 x 192 dots in 8192 words of slot memory, one
// screen byte per word (bits 0-6 seven dots from the left, bit 7 the colour
// group), rows in the Korvel interleave. Plotting keeps every bit above bit
// 7; the scanline decoder turns the 40 bytes of a row into 280 colour
// numbers with the NTSC artefact rules (white where two dots touch, 3 or 7
// by the byte's colour group as plotted, the left colour filling a single
// gap). No copy of the page is kept: the 6502
// and this object see the same words.
#pragma once

#include <array>
#include <memory>

#include "core/hires/hgrcontrollable.h"
#include "core/types/slotwords.h"
#include "utils/error.h"

namespace ambrel::hires {

// Pattern bytes by colour, +8 for an odd byte column.
inline constexpr std::array<std::uint8_t, 16> HGRColorBytes = {
    0x00, 0x2A, 0x55, 0x7F, 0x80, 0xAA, 0xD5, 0xFF,
    0x00, 0x55, 0x2A, 0x7F, 0x80, 0xD5, 0xAA, 0xFF};

// 280 colour numbers (0-7, or 0/15 in monochrome) of a row of 40 bytes;
// missing words count as 0.
void DecodeHiresLine(std::span<const std::uint64_t> words, bool mono, std::uint32_t* out);
// The colour number of dot x (0-279) of such a row, as DecodeHiresLine
// gives it, from the few bytes around the dot.
std::uint32_t DecodeHiresDot(std::span<const std::uint64_t> words, bool mono, int x);

class HGRScreen final : public BitmapBuffer {
 public:
  explicit HGRScreen(types::WordBlockPtr data) : Data(std::move(data)) {}

  void Clear(std::uint64_t value) override;
  std::uint32_t ColorAt(int x, int y) override;
  std::vector<std::uint32_t> ColorsForScanLine(std::span<const std::uint64_t> words,
                                               bool mono) override;
  void Fill(std::uint64_t colour) override;
  int OffsetToScanline(std::int64_t offset) const override { return HiresOffsetToScanline(offset); }
  void Plot(int x, int y, std::uint64_t colour) override;
  std::int64_t XYToOffset(int, int y) const override { return HiresRowBase(y); }

  bool PixelAt(int x, int y) const;
  void SetPixelAt(int x, int y);
  void ClearPixelAt(int x, int y);

  types::WordBlockPtr Data;

 protected:
  void ApplyShapePoint(int lx, int ly, std::int64_t value, bool draw) override;
};

// Refuses a block of fewer than 8192 words.
Result<std::shared_ptr<HGRScreen>> NewHGRScreen(types::WordBlockPtr data);

}  // namespace ambrel::hires

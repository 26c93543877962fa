// The Apple //e double hi-res screen: 560 dots a row taken alternately from
// the auxiliary page (words 8192-16383 of the block) and the main page
// (words 0-8191), as 140 pixels of 16 colours or as monochrome dots. Two
// scanline decoders: the enhanced one colours each four-dot group by its
// neighbours through `DHGRColorTable`; the legacy one slides a four-dot
// window along the row. Which bytes show as monochrome follows the slot's
// colour option and mixed-mode state, read through `DHGRModeSource`.
#pragma once

#include "core/hires/hgrcontrollable.h"
#include "core/types/slotwords.h"

namespace ambrel::hires {

// The slot settings the decoders read: the enhanced-mode choice (0 automatic,
// 1 on, 2 off) and whether the running program selected mixed mode.
class DHGRModeSource {
 public:
  virtual ~DHGRModeSource() = default;
  virtual int ColorOption(int slot) const = 0;
  virtual bool MixedMode(int slot) const = 0;
};

// 560 colour numbers of the 80 bytes of a row in dot order (aux 0, main 0,
// aux 1, ...); missing words count as 0.
void DecodeDoubleHiresLine(std::span<const std::uint64_t> words, bool mono, bool mixed,
                           std::uint32_t* out);
void DecodeDoubleHiresLineOld(std::span<const std::uint64_t> words, bool mono, bool mixed,
                              std::uint32_t* out);

// Without a source of its own a screen reads the process settings.
class DHGRScreen final : public BitmapBuffer {
 public:
  explicit DHGRScreen(types::WordBlockPtr data, const DHGRModeSource* modes = nullptr)
      : Data(std::move(data)), modes_(modes) {}

  void Clear(std::uint64_t value) override;
  std::uint32_t ColorAt(int x, int y) override;
  std::vector<std::uint32_t> ColorsForScanLine(std::span<const std::uint64_t> words,
                                               bool mono) override;
  std::vector<std::uint32_t> ColorsForScanLineOld(std::span<const std::uint64_t> words, bool mono);
  void Fill(std::uint64_t colour) override;
  int OffsetToScanline(std::int64_t offset) const override { return HiresOffsetToScanline(offset); }
  void Plot(int x, int y, std::uint64_t colour) override;
  std::int64_t XYToOffset(int x, int y) const override;

  void Plot140(int x, int y, std::uint64_t colour);
  bool PixelAt(int X, int y) const;
  void SetPixelAt(int X, int y);
  void ClearPixelAt(int X, int y);
  // The 80 words of row y in dot order.
  std::vector<std::uint64_t> RowWords(int y) const;
  // Mixed mode: option 1, or option 0 with the program's mixed mode set.
  bool MixedActive() const;

  types::WordBlockPtr Data;

 protected:
  void ApplyShapePoint(int lx, int ly, std::int64_t value, bool draw) override;

 private:
  std::int64_t DotWord(int X, int y) const;
  const DHGRModeSource* modes_;
};

}  // namespace ambrel::hires

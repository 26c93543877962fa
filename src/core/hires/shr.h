// The Apple IIgs super hi-res screen: 200 rows of 160 bytes (320 pixels of
// 16 colours, or 640 of 4), a scanline control byte per row (bit 7 640
// mode, bit 5 fill mode, bits 0-3 the palette) and 16 palettes of 16
// 12-bit colours, all in a 32768-word block. Decoded palettes are cached,
// optionally tinted, and rebuilt when row 0 is read, on `SetTint`, and
// palette by palette by `setVideoPalette`. The cache is shared by the
// renderer and the machine's thread, so it sits behind a small lock.
#pragma once

#include <array>
#include <mutex>
#include <optional>

#include "core/hires/hgrcontrollable.h"
#include "core/types/slotwords.h"

namespace ambrel::hires {

using SHRColor = std::uint32_t;  // red * 256 + green * 16 + blue
using SHRPalette = std::array<SHRColor, 16>;

inline constexpr SHRPalette SHR640Palette = {0x000, 0x00F, 0xFF0, 0xFFF, 0x000, 0xD00,
                                             0x0E0, 0xFFF, 0x000, 0x00F, 0xFF0, 0xFFF,
                                             0x000, 0xD00, 0x0E0, 0xFFF};
inline constexpr SHRPalette SHR640MatchPalette = {0x000, 0x00B, 0xBB0, 0xDDD, 0xB00, 0xB0B,
                                                  0xB80, 0xF88, 0x0B0, 0x0AA, 0x8A0, 0x8F8,
                                                  0xDDD, 0x88F, 0xFF8, 0xFFF};
inline constexpr SHRPalette kBuiltinSHRPalette = {0x000, 0x777, 0x841, 0x82D, 0x00F, 0x090,
                                                  0xF70, 0xE00, 0xFBA, 0xFF0, 0x1F0, 0x4EF,
                                                  0xEBF, 0x78F, 0xCCC, 0xFFF};

// The process-wide default 320-mode palette: presentation state replaces
// it and reads it back; every screen's `Init320` writes it.
class DefaultSHRPaletteStore {
 public:
  SHRPalette Get() const;
  void Set(const SHRPalette& p);

 private:
  mutable std::mutex mu_;
  SHRPalette palette_ = kBuiltinSHRPalette;
};
DefaultSHRPaletteStore& DefaultSHRPalette();

class SuperHiResBuffer final : public BitmapBuffer {
 public:
  explicit SuperHiResBuffer(types::WordBlockPtr data, int width = 640, int height = 200)
      : data(std::move(data)), width(width), height(height) {}

  int GetWidth() const;
  void Init640();
  void Init320();
  void Clear(std::uint64_t value) override;
  void Fill(std::uint64_t colour) override;
  void Plot(int x, int y, std::uint64_t colour) override;
  std::uint32_t ColorAt(int x, int y) override;
  std::vector<std::uint64_t> GetScanData(int y);
  std::vector<std::uint32_t> ColorsForScanLine(std::span<const std::uint64_t> scan,
                                               bool mono) override;
  // The same colours into `out` (640 of them), reusing its storage: the
  // form a redraw of every line takes.
  void ColorsForScanLine(std::span<const std::uint64_t> scan, std::vector<std::uint32_t>& out);
  void setVideoPalette(int n, const SHRPalette& colours);
  SHRPalette getVideoPalette(int n);
  void SetTint(bool on, float r, float g, float b);
  SHRPalette GetPalette();
  int OffsetToScanline(std::int64_t offset) const override {
    return offset > 31999 || offset < 0 ? 0 : static_cast<int>(offset / 160);
  }
  std::int64_t XYToOffset(int, int) const override { return 0; }

  types::WordBlockPtr data;
  int width, height;

 protected:

 private:
  void DropPalettes();
  std::mutex mu_;
  std::array<std::optional<SHRPalette>, 16> palettes_;
  float r_ = 1.0f, g_ = 0.5f, b_ = 0.7f;
  bool tint_ = false;
};

}  // namespace ambrel::hires

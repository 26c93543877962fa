// An in-memory picture with 8-bit red, green, blue and alpha per pixel, row
// by row from the top, and the PNG decoder that fills one. Glyph sheets,
// pictures to dither and the scan renderer's frames share this one form.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "utils/error.h"

namespace ambrel::font {

struct RGBAImage {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Pix;  // Width * Height * 4 bytes

  RGBAImage() = default;
  RGBAImage(int w, int h) : Width(w), Height(h), Pix(static_cast<std::size_t>(w) * h * 4) {}
  bool InBounds(int x, int y) const { return x >= 0 && y >= 0 && x < Width && y < Height; }
  const std::uint8_t* At(int x, int y) const { return &Pix[(static_cast<std::size_t>(y) * Width + x) * 4]; }
  std::uint8_t* At(int x, int y) { return &Pix[(static_cast<std::size_t>(y) * Width + x) * 4]; }
};

// Decodes a PNG (any colour type) into RGBA; other formats are refused. A
// picture wider than maxWidth or taller than maxHeight (when they are above
// 0), of more than kMaxPNGPixels or of no pixels is refused from its
// header, before any pixel memory is taken.
inline constexpr int kMaxPNGPixels = 1 << 25;
Result<RGBAImage> DecodePNG(std::span<const std::uint8_t> data, int maxWidth = 0,
                            int maxHeight = 0);

// Encodes a picture as an RGBA PNG.
std::vector<std::uint8_t> EncodePNG(const RGBAImage& img);

}  // namespace ambrel::font

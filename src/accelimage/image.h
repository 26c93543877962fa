// The CPU-side RGBA pictures the video layers draw into before one upload
// per frame: a plain image of 8-bit red, green, blue and alpha channels,
// row 0 at the top, and the small fill library the raster and text layers
// use (rectangle fills, fills through a per-texel filter, copies from
// another picture, nearest-neighbour scaling). PNG bytes decode into the
// same form. Every rectangle is clipped to the picture first, so no call
// writes outside it; nothing here takes a lock.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "utils/error.h"

namespace ambrel::accelimage {

struct RGBA {
  std::uint8_t R = 0, G = 0, B = 0, A = 0;
  bool operator==(const RGBA&) const = default;
};

struct ImageRGBA {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Pix;  // 4 bytes a texel, rows top to bottom

  ImageRGBA() = default;
  ImageRGBA(int w, int h) : Width(w), Height(h), Pix(static_cast<std::size_t>(w) * h * 4) {}
  RGBA At(int x, int y) const {
    if (x < 0 || y < 0 || x >= Width || y >= Height) return {};
    const std::uint8_t* p = &Pix[(static_cast<std::size_t>(y) * Width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  void Set(int x, int y, RGBA c) {
    if (x < 0 || y < 0 || x >= Width || y >= Height) return;
    std::uint8_t* p = &Pix[(static_cast<std::size_t>(y) * Width + x) * 4];
    p[0] = c.R, p[1] = c.G, p[2] = c.B, p[3] = c.A;
  }
};

// A filter sees the texel's image coordinates and the colour asked for and
// returns the colour to store.
using Filter = RGBA (*)(int x, int y, RGBA c, const void* context);

// Rectangles run from (x0, y0) inclusive to (x1, y1) exclusive.
void FillRGBA(ImageRGBA& img, int x0, int y0, int x1, int y1, RGBA c);
void FillRGBAWithFilter(ImageRGBA& img, int x0, int y0, int x1, int y1, RGBA c, Filter f,
                        const void* context);
// Row i of the clipped rectangle comes from source row sy + i from column sx.
void DrawImageRGBAOffset(ImageRGBA& dst, int x0, int y0, int x1, int y1, const ImageRGBA& src,
                         int sx, int sy);
ImageRGBA ScaleNearest(const ImageRGBA& src, int w, int h);

// Decodes PNG (or any picture stb_image reads) into RGBA; a picture that
// cannot be decoded fails with the decoder's reason.
Result<ImageRGBA> DecodeImage(std::span<const std::uint8_t> bytes);

}  // namespace ambrel::accelimage

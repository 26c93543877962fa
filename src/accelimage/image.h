// The fill library the raster and text layers draw with before one upload
// per frame: rectangle fills, fills through a per-texel filter, copies from
// another picture and nearest-neighbour scaling, all on the program's one
// RGBA picture form (`font::RGBAImage`, row 0 at the top, which also
// decodes PNG). Every rectangle is clipped to the picture first, so no call
// writes outside it; nothing here takes a lock.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "utils/error.h"
#include "video/font/image.h"

namespace ambrel::accelimage {

struct RGBA {
  std::uint8_t R = 0, G = 0, B = 0, A = 0;
  bool operator==(const RGBA&) const = default;
};

// The one picture form of the program (glyph sheets share it).
using ImageRGBA = font::RGBAImage;

inline RGBA GetRGBA(const ImageRGBA& img, int x, int y) {
  if (!img.InBounds(x, y)) return {};
  const std::uint8_t* p = img.At(x, y);
  return {p[0], p[1], p[2], p[3]};
}
inline void SetRGBA(ImageRGBA& img, int x, int y, RGBA c) {
  if (!img.InBounds(x, y)) return;
  std::uint8_t* p = img.At(x, y);
  p[0] = c.R, p[1] = c.G, p[2] = c.B, p[3] = c.A;
}

// A filter sees the texel's image coordinates and the colour asked for and
// returns the colour to store.
using Filter = RGBA (*)(int x, int y, RGBA c, const void* context);

// Rectangles run from (x0, y0) inclusive to (x1, y1) exclusive.
void FillRGBA(ImageRGBA& img, int x0, int y0, int x1, int y1, RGBA c);
void FillRGBAWithFilter(ImageRGBA& img, int x0, int y0, int x1, int y1, RGBA c, Filter f,
                        const void* context);
// Even image rows get `even`, odd rows `odd` (the scan-line effect without a
// call per texel).
void FillRGBARows(ImageRGBA& img, int x0, int y0, int x1, int y1, RGBA even, RGBA odd);
// Row i of the clipped rectangle comes from source row sy + i from column sx.
void DrawImageRGBAOffset(ImageRGBA& dst, int x0, int y0, int x1, int y1, const ImageRGBA& src,
                         int sx, int sy);
ImageRGBA ScaleNearest(const ImageRGBA& src, int w, int h);

}  // namespace ambrel::accelimage

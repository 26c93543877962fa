/*
 * Draws into a picture in memory, and each fill and copy starts by passing its corners to Clip,
 * which orders and trims them in place. After that the fills write straight into the pixel bytes
 * with no check per texel, so their pointer arithmetic relies on Clip having returned true.
 * Copying and scaling go through GetRGBA and SetRGBA instead, which test the bounds of every
 * texel.
 */
#include "accelimage/image.h"

#include <algorithm>
#include <cstring>

namespace ambrel::accelimage {

namespace {

// Corners may come in either order. In a picture 10 wide, x0 = 12 and x1 = -3 are swapped and
// trimmed to 0 and 10. False means nothing is left to draw, as for a zero-width rectangle.
bool Clip(const ImageRGBA& img, int& x0, int& y0, int& x1, int& y1) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, img.Width);
  y1 = std::min(y1, img.Height);
  return x0 < x1 && y0 < y1;
}

}  // namespace

void FillRGBA(ImageRGBA& img, int x0, int y0, int x1, int y1, RGBA c) {
  if (!Clip(img, x0, y0, x1, y1)) return;
  const std::uint8_t px[4] = {c.R, c.G, c.B, c.A};
  for (int y = y0; y < y1; ++y) {
    std::uint8_t* p = &img.Pix[(static_cast<std::size_t>(y) * img.Width + x0) * 4];
    for (int x = x0; x < x1; ++x, p += 4) std::memcpy(p, px, 4);
  }
}

void FillRGBARows(ImageRGBA& img, int x0, int y0, int x1, int y1, RGBA even, RGBA odd) {
  if (!Clip(img, x0, y0, x1, y1)) return;
  std::uint32_t px[2];
  const std::uint8_t e[4] = {even.R, even.G, even.B, even.A}, o[4] = {odd.R, odd.G, odd.B, odd.A};
  std::memcpy(&px[0], e, 4);
  std::memcpy(&px[1], o, 4);
  for (int y = y0; y < y1; ++y) {
    std::uint8_t* p = &img.Pix[(static_cast<std::size_t>(y) * img.Width + x0) * 4];
    // The parity is that of the picture's row, not of the rectangle's, so fills that start on
    // different rows keep their stripes aligned.
    const std::uint32_t v = px[y & 1];
    for (int x = x0; x < x1; ++x, p += 4) std::memcpy(p, &v, 4);
  }
}

void FillRGBAWithFilter(ImageRGBA& img, int x0, int y0, int x1, int y1, RGBA c, Filter f,
                        const void* context) {
  if (f == nullptr) return FillRGBA(img, x0, y0, x1, y1, c);
  if (!Clip(img, x0, y0, x1, y1)) return;
  for (int y = y0; y < y1; ++y) {
    // Filters depend on the row (scan lines) far more than on the column;
    // still, each texel asks, as a filter may look at x.
    std::uint8_t* p = &img.Pix[(static_cast<std::size_t>(y) * img.Width + x0) * 4];
    for (int x = x0; x < x1; ++x, p += 4) {
      const RGBA o = f(x, y, c, context);
      p[0] = o.R, p[1] = o.G, p[2] = o.B, p[3] = o.A;
    }
  }
}

void DrawImageRGBAOffset(ImageRGBA& dst, int x0, int y0, int x1, int y1, const ImageRGBA& src,
                         int sx, int sy) {
  // The source offset counts from the clipped corner: with x0 = -5 and sx = 0, column 0 of dst
  // receives source column 0, not 5.
  if (!Clip(dst, x0, y0, x1, y1)) return;
  for (int y = y0; y < y1; ++y) {
    const int ry = sy + (y - y0);
    if (ry < 0 || ry >= src.Height) continue;
    for (int x = x0; x < x1; ++x) {
      const int rx = sx + (x - x0);
      if (rx < 0 || rx >= src.Width) continue;
      SetRGBA(dst, x, y, GetRGBA(src, rx, ry));
    }
  }
}

ImageRGBA ScaleNearest(const ImageRGBA& src, int w, int h) {
  ImageRGBA out(std::max(w, 0), std::max(h, 0));
  // An empty source leaves the new picture as constructed. Otherwise column 5 of an 8-wide result
  // reads source column 5 * 4 / 8 = 2 of a 4-wide one; the product is 64-bit so that large sizes
  // do not overflow.
  if (src.Width == 0 || src.Height == 0) return out;
  for (int y = 0; y < out.Height; ++y)
    for (int x = 0; x < out.Width; ++x)
      SetRGBA(out, x, y, GetRGBA(src, static_cast<int>(static_cast<std::int64_t>(x) * src.Width / w),
                           static_cast<int>(static_cast<std::int64_t>(y) * src.Height / h)));
  return out;
}

}  // namespace ambrel::accelimage

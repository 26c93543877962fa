// Image dithering: a PNG is resampled to the current graphics page's pixel
// grid, every pixel matched to the nearest colour of the page's palette,
// and the matching error spread to the neighbours with one of eight
// diffusion matrices (or perturbed with an ordered 4x4 Bayer matrix); the
// colour numbers are written through the page's pixel controller or, for
// lo-res pages, into the text cells. Pixels are visited column by column.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/hardware/apple2helpers/role_set.h"
#include "core/types/videopalette.h"
#include "utils/error.h"
#include "video/font/image.h"

namespace ambrel::apple2helpers {

// Pictures larger than this are refused before they are decoded.
inline constexpr int kMaxDitherSource = 4096;

struct RelPos {
  int X = 0, Y = 0;
  auto operator<=>(const RelPos&) const = default;
};

// One plane of 16-bit-scale channel values; reads outside give 0, writes
// outside are dropped.
struct ErrorPlane {
  int Width = 0, Height = 0;
  std::vector<float> V;
  ErrorPlane(int w, int h) : Width(w), Height(h), V(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {}
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < Width && y < Height; }
  float Get(int x, int y) const { return Inside(x, y) ? V[static_cast<std::size_t>(x + y * Width)] : 0.0f; }
  void Set(int x, int y, float v) {
    if (Inside(x, y)) V[static_cast<std::size_t>(x + y * Width)] = v;
  }
};

struct DiffusionMatrix {
  std::vector<std::pair<RelPos, float>> Weights;  // in the order they are applied
  float Divisor = 1;
  void Apply(ErrorPlane& plane, int x, int y, float error) const;
};

// The matrix of a method number: 0 default, 1 Atkinson, 2 Burkes, 3 Stucki,
// 4 Floyd-Steinberg, 5 Sierra, 6 Jarvis-Judice-Ninke; the method is taken
// mod 8 with its sign, -1 giving the zero matrix (plain nearest colour).
// 7 (Bayer) and remainders below -1 have none.
std::optional<DiffusionMatrix> MatrixForMethod(int method);
const DiffusionMatrix& ZeroMatrix();
// The Bayer weight at (x mod 4, y mod 4).
int BayerWeight(int x, int y);

// An optional target rectangle: x0, y0, x1, y1.
struct DitherRect {
  int X0, Y0, X1, Y1;
  bool operator==(const DitherRect&) const = default;
};

// Per slot: the rectangle pictures are drawn into (@image.rect), absent at
// first and again whenever the slot's machine starts. Slots outside 0-9
// have none.
std::optional<DitherRect> ImageTarget(int slot);
void SetImageTarget(int slot, std::optional<DitherRect> rect);

Error HGRDither(const Display& ent, std::span<const std::uint8_t> png, const DiffusionMatrix& m,
                bool perceptual, float exponent, std::optional<DitherRect> rect = std::nullopt);
Error HGRDitherBayer4x4(const Display& ent, std::span<const std::uint8_t> png, bool perceptual,
                        float exponent);
font::RGBAImage DitherImage(types::VideoPalette& palette, const font::RGBAImage& img,
                            const DiffusionMatrix& m, bool perceptual, float exponent);
// Bilinear resampling to w x h (the aspect ratio is not kept).
font::RGBAImage Resample(const font::RGBAImage& src, int w, int h);

}  // namespace ambrel::apple2helpers

/*
 * Draws a PNG on a slot's current graphics page as palette indices. Both page entry points take
 * the same path: FindTarget picks the layer and its grid, WorkingPalette lists the colours to
 * choose from, DecodeFor supplies the scaled picture, Planes holds it as floats, and Write stores
 * each chosen index. Error diffusion changes the planes as it goes, so a pixel's match depends on
 * those visited before it, while the Bayer path only reads them. DitherImage shares the diffusion
 * step but returns an image and touches no page. The last scaled picture and the per-slot
 * rectangles outlive a call.
 */
#include "core/hardware/apple2helpers/dither.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>

#include "core/hardware/apple2helpers/draw.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hires/shr.h"
#include "core/settings/relaxed.h"
#include "fmt/console.h"
#include "utils/text.h"

namespace ambrel::apple2helpers {

using interfaces::SlotDisplay;

namespace {

// Each triple is column offset, row offset and weight; a neighbour receives weight / divisor of
// the error.
DiffusionMatrix Make(float divisor, std::initializer_list<std::tuple<int, int, float>> w) {
  DiffusionMatrix m;
  m.Divisor = divisor;
  for (auto [x, y, v] : w) m.Weights.push_back({{x, y}, v});
  return m;
}

// The position in this list is the method number that MatrixForMethod looks up, so the order must
// stay. The first two entries pass on only part of the error (25/32 and 6/8); the weights of the
// others add up to their divisor.
const std::vector<DiffusionMatrix>& Matrices() {
  static const std::vector<DiffusionMatrix> kAll = {
      Make(32, {{1, 0, 5}, {2, 0, 3}, {3, 0, 1}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 3}, {2, 1, 1}, {0, 2, 3}, {1, 2, 1}}),
      Make(8, {{1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}}),
      Make(32, {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}}),
      Make(42, {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},
                {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}}),
      Make(16, {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}),
      Make(32, {{1, 0, 5}, {2, 0, 3}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5}, {1, 1, 4}, {2, 1, 2},
                {-1, 2, 2}, {0, 2, 3}, {1, 2, 2}}),
      Make(48, {{1, 0, 7}, {2, 0, 5}, {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3},
                {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}}),
  };
  return kAll;
}

// The grid being drawn on, in the page's own pixels or lo-res blocks. The layer is borrowed, not
// owned.
struct Target {
  types::LayerSpecMapped* layer = nullptr;
  std::string id;
  int width = 0, height = 0;
  bool lores = false, dbl = false;
};

// The working palette of the target and whether it is a hi-res page.
types::VideoPalette WorkingPalette(const Target& t) {
  types::VideoPalette p;
  // A super hi-res page takes its colours from the buffer; if the cast fails, the layer's palette
  // below is used.
  if (utils::HasPrefix(t.id, "SHR")) {
    if (auto* shr = dynamic_cast<hires::SuperHiResBuffer*>(t.layer->HControl.get())) {
      for (auto c : shr->GetPalette()) {
        const int v = static_cast<int>(c);
        types::VideoColor col;
        // Each 4-bit channel n becomes n * 16 + 15: 0xF80 gives red 255, green 143 and blue 15.
        col.Red = static_cast<std::uint8_t>(((v >> 8) & 15) * 16 + 15);
        col.Green = static_cast<std::uint8_t>(((v >> 4) & 15) * 16 + 15);
        col.Blue = static_cast<std::uint8_t>((v & 15) * 16 + 15);
        col.Alpha = v == 0 ? 0 : 255;
        col.Depth = 20;
        p.Items.push_back(col);
      }
      return p;
    }
  }
  const int n = utils::HasPrefix(t.id, "HGR") ? 8 : static_cast<int>(t.layer->GetPaletteSize());
  for (int i = 0; i < n; ++i) {
    // A match is a position in Items and is later written as the colour number, so the palette's
    // order is kept.
    if (auto c = t.layer->GetPaletteColor(i)) p.Items.push_back(*c);
  }
  return p;
}

// The flag marks the diffusion caller, whose error names the page and whose width is the page's
// logical one. The Bayer caller needs HControl even on a lo-res page, because it fills through it
// first; lo-res diffusion gets by with Control alone.
Result<Target> FindTarget(const Display& ent, bool errorDiffusion) {
  Target t;
  t.id = ent.As<SlotDisplay>().GetCurrentPage();
  t.layer = GETGFX(ent, t.id);
  const std::string missing = errorDiffusion ? "missing control interface " + t.id : "missing control interface";
  if (t.layer == nullptr) return Error(missing);
  t.lores = t.id == "LOGR" || t.id == "LGR2" || t.id == "DLGR" || t.id == "DLG2";
  t.dbl = t.id == "DLGR" || t.id == "DLG2";
  if (errorDiffusion ? (!t.layer->HControl && !t.layer->Control) : !t.layer->HControl) return Error(missing);
  if (t.lores && !t.layer->Control) return Error(missing);
  t.width = t.layer->GetWidth();
  // Lo-res rows come from the layer's bounds, whose Y1 is inclusive: 47 means 48 rows.
  t.height = t.lores ? t.layer->GetBounds().Y1 + 1 : t.layer->GetHeight();
  if (errorDiffusion) {
    if (utils::HasPrefix(t.id, "SHR")) {
      if (auto* shr = dynamic_cast<hires::SuperHiResBuffer*>(t.layer->HControl.get())) t.width = shr->GetWidth();
    } else if (utils::HasPrefix(t.id, "DHR")) {
      t.width = 140;
    } else if (utils::HasPrefix(t.id, "HGR")) {
      t.width = 280;
    } else if (t.lores) {
      t.width = t.dbl ? 80 : 40;
    }
  }
  return t;
}

// Takes page coordinates, so the caller has already added any rectangle offset.
void Write(const Target& t, int x, int y, std::uint64_t c) {
  if (t.lores) {
    PlotLoresBlock(*t.layer->Control, t.dbl, static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y), c);
  } else {
    t.layer->HControl->Plot(x, y, c);
  }
}

struct Planes {
  ErrorPlane r, g, b;
  // True where the scaled picture's alpha is 0, laid out like the planes as x + y * width.
  std::vector<bool> clear;
  Planes(const font::RGBAImage& img, float exponent)
      : r(img.Width, img.Height), g(img.Width, img.Height), b(img.Width, img.Height),
        clear(static_cast<std::size_t>(img.Width) * static_cast<std::size_t>(img.Height)) {
    // A channel has 256 levels: each level's power once, not once a pixel.
    std::array<float, 256> level{};
    // The factor 257 stretches 0-255 over 0-65535 exactly. The exponent works on that 16-bit
    // value: with 1, level 128 becomes 32896.
    for (int c = 0; c < 256; ++c) level[static_cast<std::size_t>(c)] = std::pow(static_cast<float>(c * 257), exponent);
    for (int y = 0; y < img.Height; ++y) {
      for (int x = 0; x < img.Width; ++x) {
        const std::uint8_t* p = img.At(x, y);
        r.Set(x, y, level[p[0]]);
        g.Set(x, y, level[p[1]]);
        b.Set(x, y, level[p[2]]);
        clear[static_cast<std::size_t>(x + y * img.Width)] = p[3] == 0;
      }
    }
  }
};

// Spread error can push a value below 0 or above 65535, and converting such a float to a 16-bit
// integer is undefined.
float Clamp16(float v) { return std::clamp(v, 0.0f, 65535.0f); }

// The palette's nearest colour as `VideoPalette::GetMatch` finds it (the
// lower entry winning a tie) without its cache: dithered colours hardly
// repeat, and caching each would cost an allocation a pixel.
int Nearest(const types::VideoPalette& pal, types::Color16 c, bool perceptual) {
  types::VideoColor probe;
  probe.Red = static_cast<std::uint8_t>(c.R >> 8);
  probe.Green = static_cast<std::uint8_t>(c.G >> 8);
  probe.Blue = static_cast<std::uint8_t>(c.B >> 8);
  probe.Alpha = 255;
  // While this is -1 the first entry passes both tests below; an empty palette returns it
  // unchanged.
  int best = -1;
  double bestDist = 999999999.0;
  if (!perceptual) {
    // The squared difference of the 8-bit channels orders the colours as
    // the real distance does, but for equal sums: those are told apart by
    // the distance itself, so the same entry wins as above.
    int bestSum = 0;
    for (std::size_t i = 0; i < pal.Items.size(); ++i) {
      const types::VideoColor& q = pal.Items[i];
      const int dr = probe.Red - q.Red, dg = probe.Green - q.Green, db = probe.Blue - q.Blue;
      const int sum = dr * dr + dg * dg + db * db;
      if (best >= 0 && sum > bestSum) continue;
      if (best >= 0 && sum == bestSum) {
        const double d = probe.EuclideanDistance(q);
        if (!(d < probe.EuclideanDistance(pal.Items[static_cast<std::size_t>(best)]))) continue;
      }
      best = static_cast<int>(i);
      bestSum = sum;
    }
    return best;
  }
  // The strict comparison keeps the earlier of two equally distant entries.
  for (std::size_t i = 0; i < pal.Items.size(); ++i) {
    const double d = probe.PerceptualDistance(pal.Items[i]);
    if (d < bestDist) {
      bestDist = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}


// Matches the pixel, stores the chosen colour in the planes and spreads
// the error; returns the palette index (-1 with an empty palette).
int MatchAndSpread(Planes& pl, types::VideoPalette& pal, const DiffusionMatrix& m, bool perceptual, int x, int y) {
  // The clamped value is also what the error is measured from, so any excess beyond the range is
  // dropped instead of passed on.
  const float r = Clamp16(pl.r.Get(x, y)), g = Clamp16(pl.g.Get(x, y)), b = Clamp16(pl.b.Get(x, y));
  const int i = Nearest(pal,
                        {static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(g),
                         static_cast<std::uint16_t>(b), 0xFFFF},
                        perceptual);
  // With no colour to match, the planes stay as they were and the callers skip the pixel.
  if (i < 0) return i;
  const types::VideoColor& c = pal.Items[static_cast<std::size_t>(i)];
  // An 8-bit level n becomes n * 256 + 255, so 255 maps to 65535 but 0 maps to 255: a pure black
  // pixel matched to black still spreads an error of -255.
  const float qr = static_cast<float>(c.Red * 256 + 255), qg = static_cast<float>(c.Green * 256 + 255),
              qb = static_cast<float>(c.Blue * 256 + 255);
  pl.r.Set(x, y, qr);
  pl.g.Set(x, y, qg);
  pl.b.Set(x, y, qb);
  m.Apply(pl.r, x, y, r - qr);
  m.Apply(pl.g, x, y, g - qg);
  m.Apply(pl.b, x, y, b - qb);
  return i;
}

using Picture = std::shared_ptr<const font::RGBAImage>;

// The latest picture decoded and scaled, kept beside the file's bytes: a
// program that draws the same file again (a picture redrawn each pass of a
// loop) skips the decode, which costs more than all the dithering. Shared
// by the slots, under its lock; files above the cap are not kept.
struct LastPicture {
  std::mutex mu;
  std::vector<std::uint8_t> png;
  int w = 0, h = 0;
  // Shared and const, so a caller goes on using its picture after another call has replaced this
  // entry.
  Picture image;
};
// 32 MiB of file bytes. A larger file is still drawn, but the entry kept before it stays in place.
constexpr std::size_t kMaxKeptPNG = 32u << 20;

LastPicture& Last() {
  static LastPicture last;
  return last;
}

// The lock covers the lookup and the store but not the decode, so slots don't wait for each
// other's decoding; if two decode at once, the later store stays.
Result<Picture> DecodeFor(std::span<const std::uint8_t> png, int w, int h) {
  LastPicture& last = Last();
  {
    std::lock_guard<std::mutex> lock(last.mu);
    // The cheap tests come first, and equal lengths are needed before the byte comparison may run
    // over both buffers.
    if (last.image && last.w == w && last.h == h && last.png.size() == png.size() &&
        std::equal(png.begin(), png.end(), last.png.begin()))
      return last.image;
  }
  auto img = font::DecodePNG(png, kMaxDitherSource, kMaxDitherSource);
  if (!img.ok()) return img.error();
  // Resample divides by both sizes. An empty or reversed rectangle ends here, after a bad PNG has
  // already been reported.
  if (w <= 0 || h <= 0) return Error("target has no pixels");
  Picture scaled = std::make_shared<const font::RGBAImage>(Resample(*img, w, h));
  if (png.size() <= kMaxKeptPNG) {
    // Bytes, size and picture change under one lock, since a hit is judged on all of them
    // together.
    std::lock_guard<std::mutex> lock(last.mu);
    last.png.assign(png.begin(), png.end());
    last.w = w;
    last.h = h;
    last.image = scaled;
  }
  return scaled;
}

}  // namespace

// A share that falls off the plane is lost, not given to other neighbours. With Floyd-Steinberg an
// error of 1600 adds 700 to the right and 500 below. Nothing is clamped here; MatchAndSpread does
// that when it reads the pixel.
void DiffusionMatrix::Apply(ErrorPlane& plane, int x, int y, float error) const {
  for (const auto& [pos, w] : Weights) {
    const int px = x + pos.X, py = y + pos.Y;
    if (!plane.Inside(px, py)) continue;
    float& v = plane.V[static_cast<std::size_t>(px + py * plane.Width)];
    v = v + w * error / Divisor;
  }
}

// With zero weights MatchAndSpread leaves the neighbours alone; the divisor must still not be 0.
const DiffusionMatrix& ZeroMatrix() {
  static const DiffusionMatrix kZero =
      Make(1, {{1, 0, 0}, {2, 0, 0}, {-2, 1, 0}, {-1, 1, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}});
  return kZero;
}

std::optional<DiffusionMatrix> MatrixForMethod(int method) {
  // The remainder keeps the sign of the method: 12 gives 4, -9 gives -1 and -8 gives 0.
  const int m = method % 8;
  if (m == -1) return ZeroMatrix();
  if (m < 0 || m == 7) return std::nullopt;
  return Matrices()[static_cast<std::size_t>(m)];
}

// x picks the row and y the column; weights run from 1 to 16. Adding 4 brings negative coordinates
// into range: -1 becomes 3.
int BayerWeight(int x, int y) {
  static constexpr int kBayer[4][4] = {{1, 9, 3, 11}, {13, 5, 15, 7}, {4, 12, 2, 10}, {16, 8, 14, 6}};
  return kBayer[((x % 4) + 4) % 4][((y % 4) + 4) % 4];
}

font::RGBAImage Resample(const font::RGBAImage& src, int w, int h) {
  font::RGBAImage out(w, h);
  if (src.Width <= 0 || src.Height <= 0) return out;
  const double sx = static_cast<double>(src.Width) / w, sy = static_cast<double>(src.Height) / h;
  for (int y = 0; y < h; ++y) {
    // Pixel centres are lined up: shrinking 4 rows to 2 samples at 0.5 and 2.5. Enlarging 2 to 4
    // starts at -0.25, which the clamp moves to 0.
    const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, src.Height - 1.0);
    const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, src.Height - 1);
    const double ty = fy - y0;
    for (int x = 0; x < w; ++x) {
      const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, src.Width - 1.0);
      const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, src.Width - 1);
      const double tx = fx - x0;
      // Alpha is blended like the colours, so an edge between clear and opaque gets a partial
      // alpha, which Planes doesn't count as clear.
      for (int c = 0; c < 4; ++c) {
        const double top = src.At(x0, y0)[c] * (1 - tx) + src.At(x1, y0)[c] * tx;
        const double bottom = src.At(x0, y1)[c] * (1 - tx) + src.At(x1, y1)[c] * tx;
        out.At(x, y)[c] = static_cast<std::uint8_t>(std::lround(top * (1 - ty) + bottom * ty));
      }
    }
  }
  return out;
}

Error HGRDither(const Display& ent, std::span<const std::uint8_t> png, const DiffusionMatrix& m,
                bool perceptual, float exponent, std::optional<DitherRect> rect) {
  fmt::Printf("%s>%s\n", std::string(40, '='), ent.As<SlotDisplay>().GetCurrentPage());
  auto target = FindTarget(ent, true);
  if (!target.ok()) return target.error();
  const Target& t = *target;
  types::VideoPalette pal = WorkingPalette(t);
  const bool hgr = utils::HasPrefix(t.id, "HGR");
  int w = t.width, h = t.height, ox = 0, oy = 0;
  // X1 and Y1 are exclusive: 10 to 110 is 100 pixels. The picture is scaled to the rectangle, not
  // cropped by it.
  if (rect) {
    w = rect->X1 - rect->X0;
    h = rect->Y1 - rect->Y0;
    ox = rect->X0;
    oy = rect->Y0;
  }
  auto img = DecodeFor(png, w, h);
  if (!img.ok()) return img.error();
  Planes pl(**img, exponent);
  // The visiting order is part of the result: swapping the loops changes which error has reached a
  // pixel when it is matched.
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) {
      const int i = MatchAndSpread(pl, pal, m, perceptual, x, y);
      if (i < 0) continue;
      std::uint64_t c = static_cast<std::uint64_t>(i);
      // On HGR, index 4 is plotted as 0. The planes already hold the matched colour, so the spread
      // error is unaffected.
      if (hgr && c == 4) c = 0;
      // A clear pixel is matched and spreads its error like the others; only the write is left
      // out, which keeps what the page showed there.
      if (!pl.clear[static_cast<std::size_t>(x + y * w)]) Write(t, ox + x, oy + y, c);
    }
  }
  return {};
}

Error HGRDitherBayer4x4(const Display& ent, std::span<const std::uint8_t> png, bool perceptual,
                        float exponent) {
  auto target = FindTarget(ent, false);
  if (!target.ok()) return target.error();
  const Target& t = *target;
  // Comes before the decode, so a decoding error is returned with the page already filled.
  t.layer->HControl->Fill(0);
  types::VideoPalette pal = WorkingPalette(t);
  auto img = DecodeFor(png, t.width, t.height);
  if (!img.ok()) return img.error();
  Planes pl(**img, exponent);
  for (int x = 0; x < t.width; ++x) {
    for (int y = 0; y < t.height; ++y) {
      const float w = static_cast<float>(BayerWeight(x, y));
      // Brightens the value by weight / 17 of itself: 10000 becomes 10588 at weight 1 and 19411 at
      // weight 16, while 0 stays 0. The planes aren't changed, so the visiting order doesn't
      // matter here.
      auto v = [&](const ErrorPlane& p) {
        const float c = Clamp16(p.Get(x, y));
        return static_cast<std::uint16_t>(Clamp16(c + c * w / 17.0f));
      };
      const int i = Nearest(pal, {v(pl.r), v(pl.g), v(pl.b), 0xFFFF}, perceptual);
      // Alpha isn't consulted on this path: clear pixels are drawn in their stored colour.
      if (i >= 0) Write(t, x, y, static_cast<std::uint64_t>(i));
    }
  }
  return {};
}

// The output's alpha comes from the palette entry, not from the source. An empty palette leaves
// the output as constructed.
font::RGBAImage DitherImage(types::VideoPalette& palette, const font::RGBAImage& img,
                            const DiffusionMatrix& m, bool perceptual, float exponent) {
  font::RGBAImage out(img.Width, img.Height);
  Planes pl(img, exponent);
  for (int x = 0; x < img.Width; ++x) {
    for (int y = 0; y < img.Height; ++y) {
      const int i = MatchAndSpread(pl, palette, m, perceptual, x, y);
      if (i < 0) continue;
      const types::VideoColor& c = palette.Items[static_cast<std::size_t>(i)];
      std::uint8_t* p = out.At(x, y);
      p[0] = c.Red;
      p[1] = c.Green;
      p[2] = c.Blue;
      p[3] = c.Alpha;
    }
  }
  return out;
}

namespace {

// One guarded entry for each of ten slots. HGRDither doesn't read them; a rectangle reaches it
// only as an argument.
std::array<settings::Guarded<std::optional<DitherRect>>, 10>& ImageTargets() {
  static std::array<settings::Guarded<std::optional<DitherRect>>, 10> rects;
  return rects;
}

}  // namespace

// A slot out of range looks the same as one with no rectangle set.
std::optional<DitherRect> ImageTarget(int slot) {
  if (slot < 0 || slot >= 10) return std::nullopt;
  return ImageTargets()[static_cast<std::size_t>(slot)].Get();
}

void SetImageTarget(int slot, std::optional<DitherRect> rect) {
  // Ignored silently, so the caller gets no sign that nothing was stored.
  if (slot < 0 || slot >= 10) return;
  ImageTargets()[static_cast<std::size_t>(slot)].Set(rect);
}

}  // namespace ambrel::apple2helpers

/*
 * Computes window layouts, pictures and file names from its arguments alone and keeps no state
 * between calls. CalcPlayfield settles the play rectangle first, gets the field of view through
 * VFOVFromHFOV, and hands both to the camera for the world extents. CopyFrame and FromReadBack
 * each build a new picture and leave their input unchanged; where the sizes do not fit, they
 * return that picture before reading a pixel.
 */
#include "app/screenmath/screenmath.h"

#include <algorithm>
#include <cmath>

#include "fmt/format.h"

namespace ambrel::screenmath {

namespace {
constexpr double kPi = 3.141592653589793;
// Slightly more than 16/9, so a window of exactly 16:9, such as 1024 x 576, counts as narrower and
// is fitted by its width.
constexpr double kWide = 1.777777778;
}  // namespace

double VFOVFromHFOV(double hfov, double w, double h) {
  return 2 * std::atan(std::tan(hfov * 0.5 * kPi / 180) / w * h) * 180 / kPi;
}

void CalcPlayfield(Playfield& pf, int w, int h, const pannory::PerspCamera* camera) {
  if (w <= 0 || h <= 0) return;
  pf.Aspect = static_cast<double>(w) / h;
  int pw, ph;
  if (pf.Aspect < kWide) {
    pw = w;
    // The cast drops the fraction: a width of 1024 gives 575.99..., so 575, which leaves a margin
    // of 0.5 above and below in a window 576 high.
    ph = static_cast<int>(w * 0.5624999999296875);
  } else {
    pw = static_cast<int>(kWide * h);
    ph = h;
  }
  pf.Rect.X0 = (w - pw) * 0.5;
  pf.Rect.Y0 = (h - ph) * 0.5;
  pf.Rect.X1 = pf.Rect.X0 + pw;
  pf.Rect.Y1 = pf.Rect.Y0 + ph;
  // A narrow window spreads the 90 degrees over its full width and height (1600 x 1200 gives about
  // 73.74); a wide one uses the rectangle's width, so extra room at the sides does not shrink the
  // vertical angle.
  pf.VFOV = pf.Aspect <= kWide ? VFOVFromHFOV(90, w, h) : VFOVFromHFOV(90, pw, h);
  if (camera == nullptr) return;
  const auto [a, ea] =
      camera->ScreenPosToWorldPos({pf.Rect.X0, pf.Rect.Y0, 0.09}, 0, 0, w, h, pf.Aspect, pf.VFOV);
  const auto [b, eb] =
      camera->ScreenPosToWorldPos({pf.Rect.X1, pf.Rect.Y1, 0.09}, 0, 0, w, h, pf.Aspect, pf.VFOV);
  pf.WorldX0 = a[0], pf.WorldY0 = a[1];
  pf.WorldX1 = b[0], pf.WorldY1 = b[1];
}

accelimage::ImageRGBA CopyFrame(const accelimage::ImageRGBA& frame, const ScanLines& s) {
  const int w = frame.Width, h = frame.Height;
  accelimage::ImageRGBA out(std::max(0, w), std::max(0, h) * 2);
  if (w <= 0 || h <= 0 || frame.Pix.size() != out.Pix.size() / 2) return out;
  const float dim = s.disabled ? 1.0f : static_cast<float>(s.intensity);
  auto plain = [](const std::uint8_t* p) {
    const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
    const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255;
    return !black && !white;
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* c = frame.At(x, y);
      // Neighbours come from the input, so rows already blended do not feed later ones. On an edge
      // row the pixel is its own neighbour: 30 in the top row above 60 gives (30 + 30 + 60) / 3 =
      // 40.
      const std::uint8_t* u = frame.At(x, y > 0 ? y - 1 : y);
      const std::uint8_t* d = frame.At(x, y < h - 1 ? y + 1 : y);
      float p[3] = {float(c[0]), float(c[1]), float(c[2])};
      if (s.vertBlend && plain(c)) {
        const bool pu = plain(u), pd = plain(d);
        for (int i = 0; i < 3; ++i) {
          if (pu && pd) {
            p[i] = (float(c[i]) + float(u[i]) + float(d[i])) / 3.0f;
          } else if (pu) {
            p[i] = (float(c[i]) + float(u[i])) * 0.5f;
          } else if (pd) {
            p[i] = (float(c[i]) + float(d[i])) * 0.5f;
          }
        }
      }
      std::uint8_t* even = out.At(x, 2 * y);
      std::uint8_t* odd = out.At(x, 2 * y + 1);
      for (int i = 0; i < 3; ++i) {
        even[i] = static_cast<std::uint8_t>(p[i]);
        // The clamp keeps the cast to a byte in range when the intensity is negative or above 1.
        odd[i] = static_cast<std::uint8_t>(std::clamp(p[i] * dim, 0.0f, 255.0f));
      }
      even[3] = odd[3] = c[3];
    }
  }
  return out;
}

accelimage::ImageRGBA FromReadBack(std::span<const std::uint8_t> rgba, int w, int h) {
  accelimage::ImageRGBA img(w, h);
  if (w <= 0 || h <= 0 || rgba.size() < img.Pix.size()) return img;
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      const std::uint8_t* s = &rgba[(static_cast<std::size_t>(i) * w + j) * 4];
      std::uint8_t* d = img.At(j, h - 1 - i);
      const unsigned a = s[3];
      d[3] = s[3];
      for (int k = 0; k < 3; ++k) {
        if (a == 255) {
          d[k] = s[k];
        } else if (a == 0) {
          d[k] = 0;
        } else {
          // Dividing by alpha undoes the premultiplication, rounding down: 64 at alpha 128 gives
          // 64 * 255 / 128 = 127. The cap covers a colour greater than its alpha.
          d[k] = static_cast<std::uint8_t>(std::min(255u, (s[k] * 255u) / a));
        }
      }
    }
  }
  return img;
}

std::string ScreenshotName(const std::string& folder, const std::tm& t,
                           const std::function<bool(const std::string&)>& taken) {
  static constexpr const char* kMonths[12] = {"January", "February", "March",     "April",
                                              "May",     "June",     "July",      "August",
                                              "September", "October", "November", "December"};
  const std::string stem =
      fmt::Sprintf("%s/screenshot-%.4d-%s-%.2d-%.2d-%.2d-%.2d", folder, t.tm_year + 1900,
                   kMonths[std::clamp(t.tm_mon, 0, 11)], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string name = stem + ".png";
  // An empty `taken` skips the search, and the plain name is returned unchecked.
  for (int n = 2; taken && taken(name); ++n) name = fmt::Sprintf("%s-%d.png", stem, n);
  return name;
}

}  // namespace ambrel::screenmath

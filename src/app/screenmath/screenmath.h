// The window's picture arithmetic, free of GL and of any window: the 16:9
// play rectangle fitted into the window with its field of view and world
// extents (`Playfield`), the unified frame doubled to scan lines
// (`CopyFrame`), the read-back frame buffer turned into a top-row-first
// straight-alpha picture, and the dated names of screenshots.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>

#include "accelimage/image.h"
#include "pannory/camera3.h"

namespace ambrel::screenmath {

using pannory::PRect;

struct Playfield {
  double Aspect = 0;
  double VFOV = 0;
  PRect Rect;
  double WorldX0 = 0, WorldX1 = 0, WorldY0 = 0, WorldY1 = 0;
};

// The vertical field of view (degrees) that a horizontal one gives a
// w x h picture.
double VFOVFromHFOV(double hfov, double w, double h);

// Fits the play rectangle into a w x h window (window units). With a
// camera, the rectangle's corners are un-projected through it at depth
// 0.09 into the world extents; without one they keep their values.
void CalcPlayfield(Playfield& pf, int w, int h, const pannory::PerspCamera* camera);

// The unified frame's size and its doubled form.
inline constexpr int kUnifiedWidth = 560, kUnifiedHeight = 192;

struct ScanLines {
  bool vertBlend = false;
  double intensity = 0.88;
  bool disabled = false;  // odd rows then equal even ones
};

// Doubles a frame's rows (560 x 192 to 560 x 384): each row drawn twice,
// the second darkened by the scan-line intensity unless scan lines are
// off; with vertical blending, plain pixels (neither black nor white) are
// mixed with their plain neighbours above and below.
accelimage::ImageRGBA CopyFrame(const accelimage::ImageRGBA& frame, const ScanLines& s);

// A w x h frame-buffer read-back (bottom row first, premultiplied) as a
// top-row-first picture with straight alpha.
accelimage::ImageRGBA FromReadBack(std::span<const std::uint8_t> rgba, int w, int h);

// "<folder>/screenshot-<year>-<Month>-<dd>-<hh>-<mm>-<ss>.png" for a local
// time; when `taken` says that name exists, "-2", "-3", ... is added
// before ".png" until one is free.
std::string ScreenshotName(const std::string& folder, const std::tm& local,
                           const std::function<bool(const std::string&)>& taken = {});

}  // namespace ambrel::screenmath

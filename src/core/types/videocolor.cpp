#include "core/types/videocolor.h"

#include <cmath>

#include "fmt/format.h"

namespace ambrel::types {

namespace {

struct Lab {
  double L, a, b;
};

double Linear(double c) {
  c /= 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double F(double t) {
  return t > 216.0 / 24389.0 ? std::cbrt(t) : ((24389.0 / 27.0) * t + 16.0) / 116.0;
}

Lab ToLab(const VideoColor& c) {
  double r = Linear(c.Red), g = Linear(c.Green), b = Linear(c.Blue);
  double x = (0.436052025 * r + 0.385081593 * g + 0.143087414 * b) / 0.964221;
  double y = 0.222491598 * r + 0.71688606 * g + 0.060621486 * b;
  double z = (0.013929122 * r + 0.097097002 * g + 0.71418547 * b) / 0.825211;
  double fx = F(x), fy = F(y), fz = F(z);
  return {2.55 * (116.0 * fy - 16.0) + 0.5, 500.0 * (fx - fy) + 0.5, 200.0 * (fy - fz) + 0.5};
}

}  // namespace

std::vector<std::uint8_t> VideoColor::MarshalBinary() const {
  return {Red, Green, Blue, Alpha, static_cast<std::uint8_t>(Offset), Depth};
}

Error VideoColor::UnmarshalBinary(std::span<const std::uint8_t> data) {
  if (data.size() < 6) return Error("Not enough data");
  Red = data[0];
  Green = data[1];
  Blue = data[2];
  Alpha = data[3];
  Offset = static_cast<std::int8_t>(data[4]);
  Depth = data[5];
  return {};
}

std::string VideoColor::String() const {
  return fmt::Sprintf("RGBAOD(%d,%d,%d,%d,%d,%d)", Red, Green, Blue, Alpha, Offset, Depth);
}

double VideoColor::PerceptualDistance(const VideoColor& other) const {
  Lab p = ToLab(*this), q = ToLab(other);
  double dl = p.L - q.L, da = p.a - q.a, db = p.b - q.b;
  return std::sqrt(dl * dl + da * da + db * db);
}

double VideoColor::EuclideanDistance(const VideoColor& other) const {
  double dr = (Red - other.Red) / 255.0, dg = (Green - other.Green) / 255.0,
         db = (Blue - other.Blue) / 255.0;
  return std::sqrt(dr * dr + dg * dg + db * db);
}

}  // namespace ambrel::types

// A display colour and its six-byte binary form (red, green, blue, alpha,
// signed offset, depth), with the two distances that colour matching uses:
// a CIELAB distance that weights lightness 2.55 times, and plain RGB
// distance. Offset and depth are carried for the renderer and never
// interpreted here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::types {

struct VideoColor {
  std::uint8_t Red = 0, Green = 0, Blue = 0, Alpha = 0;
  std::int8_t Offset = 0;
  std::uint8_t Depth = 0;

  std::vector<std::uint8_t> MarshalBinary() const;
  // Fewer than six bytes fail with "Not enough data" and change nothing.
  Error UnmarshalBinary(std::span<const std::uint8_t> data);
  std::string String() const;
  double PerceptualDistance(const VideoColor& other) const;
  double EuclideanDistance(const VideoColor& other) const;

  bool operator==(const VideoColor&) const = default;
};

}  // namespace ambrel::types

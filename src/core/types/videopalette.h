// A layer's palette: an ordered list of `VideoColor` with its binary form
// (a count byte, then six bytes per colour), 12-bit RGB loading, grey and
// tinted copies for monochrome and tinted display, and nearest-colour
// matching with one cache per distance kind. The caches stay valid only
// while `Items` is unchanged; matching writes them, so one palette is
// matched from one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/types/videocolor.h"
#include "utils/error.h"

namespace ambrel::types {

// A colour with 16-bit channels, as image decoders hand them over.
struct Color16 {
  std::uint16_t R = 0, G = 0, B = 0, A = 0;
  std::uint64_t Key() const {
    return (std::uint64_t{R} << 48) | (std::uint64_t{G} << 32) | (std::uint64_t{B} << 16) | A;
  }
};

struct VideoPalette {
  std::vector<VideoColor> Items;
  std::map<int, int> DitherPalette;
  std::uint8_t ColorSpace = 0;
  std::unordered_map<std::uint64_t, int> PCache;
  std::unordered_map<std::uint64_t, int> ECache;

  // The colour at index modulo the size (remainder signed like the index);
  // none for an empty palette or a negative remainder.
  std::optional<VideoColor> Get(int index) const;
  int Size() const { return static_cast<int>(Items.size()); }
  void FromRGB12(std::span<const int> values);
  VideoPalette Desaturate() const;
  VideoPalette Tint(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;
  std::vector<std::uint8_t> MarshalBinary() const;
  Error UnmarshalBinary(std::span<const std::uint8_t> data);
  // Index of the nearest colour (lowest index on ties), -1 when empty.
  int GetMatch(Color16 c, bool perceptual);
  std::string String() const;
};

}  // namespace ambrel::types

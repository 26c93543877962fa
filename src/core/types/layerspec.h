// A display layer as a machine profile defines it (`LayerSpec`): which kind
// of screen memory it shows, the memory blocks that hold it, its size,
// bounds, position and palette, and the screen objects the machine set-up
// attaches to it. Its compact binary form is tagged by the byte 23 and
// stores neither the blocks nor the screen objects. Also the two
// enumerations a layer descriptor stores, with their text forms.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/types/videopalette.h"
#include "utils/error.h"

namespace ambrel::hires {
class HGRControllable;
}

namespace ambrel::types {

class TextBuffer;
class VectorBuffer;
class CubeScreen;

enum LayerFormat : std::uint8_t {
  LF_TEXT_LINEAR = 0,
  LF_TEXT_KORVEL = 1,
  LF_LORES_LINEAR = 2,
  LF_LORES_KORVEL = 3,
  LF_HIRES_LINEAR = 4,
  LF_HIRES_KORVEL = 5,
  LF_XHIRES_LINEAR = 6,
  LF_VECTOR = 7,
  LF_DHIRES_KORVEL = 8,
  LF_CUBE = 9,
  LF_SUPER_HIRES = 16,
  LF_SPECTRUM = 17,
};
std::string String(LayerFormat f);

enum LayerSubFormat : std::uint8_t {
  LSF_FREEFORM = 0,
  LSF_80X48 = 1,
  LSF_80X24 = 2,
  LSF_40X24 = 3,
  LSF_40X48 = 4,
  LSF_RASTER = 11,
  LSF_VOXELS = 15,
};
std::string String(LayerSubFormat f);

// A run of slot words: a base offset within the slot and a size in words.
struct BlockRange {
  std::int64_t Base = 0;
  std::int64_t Size = 0;
  bool operator==(const BlockRange&) const = default;
};

struct LayerPos {
  std::int16_t X = 0, Y = 0, Z = 0;
  std::vector<std::uint8_t> MarshalBinary() const;
  Error UnmarshalBinary(std::span<const std::uint8_t> data);
  bool operator==(const LayerPos&) const = default;
};

struct LayerRect {
  std::uint16_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  std::vector<std::uint8_t> MarshalBinary() const;
  Error UnmarshalBinary(std::span<const std::uint8_t> data);
  bool operator==(const LayerRect&) const = default;
};

struct LayerPosMod {
  double XPercent = 0, YPercent = 0;
};

struct LayerSpec {
  LayerFormat Format = LF_TEXT_LINEAR;
  std::uint8_t Index = 0;
  std::uint8_t Type = 0;
  std::string ID;
  std::uint8_t Active = 0;
  std::uint64_t Base = 0;
  std::vector<BlockRange> Blocks;
  std::uint16_t Width = 0, Height = 0, VirtualWidth = 0, VirtualHeight = 0;
  LayerRect Bounds;
  LayerPos Pos;
  VideoPalette Palette;
  std::shared_ptr<TextBuffer> Control;
  std::shared_ptr<VectorBuffer> VControl;
  std::shared_ptr<hires::HGRControllable> HControl;
  std::shared_ptr<CubeScreen> CubeControl;

  // Pads `ID` with spaces to four characters (and keeps it padded).
  std::vector<std::uint8_t> MarshalBinary();
  Error UnmarshalBinary(std::span<const std::uint8_t> data);
  std::string String() const;
};

}  // namespace ambrel::types

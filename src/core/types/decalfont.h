// What the turtle's 3-D text needs of the video layers' bitmap fonts: a
// loaded font with its glyph height and advance in dots and, per character
// code, the list of lit dots of the glyph; and the source that names a
// slot's fonts and loads one by file name. The video layers implement the
// source over the built-in assets; until then any loader can stand in.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::types {

struct DecalPoint {
  int X = 0;  // column, 0 at the left
  int Y = 0;  // row, 0 at the top
};

struct DecalFont {
  int TextHeight = 0;
  int TextWidth = 0;
  std::map<std::int32_t, std::vector<DecalPoint>> GlyphsN;
};

class DecalFontSource {
 public:
  virtual ~DecalFontSource() = default;
  // The slot's font list: file names, in face order.
  virtual std::vector<std::string> SlotFonts(int slot) const = 0;
  // Loads and decodes a font description; errors come back unchanged.
  virtual Result<std::shared_ptr<DecalFont>> LoadFromFile(const std::string& name) = 0;
};

}  // namespace ambrel::types

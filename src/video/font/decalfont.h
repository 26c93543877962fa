// The program's bitmap fonts. A font is described in YAML among the built-in
// assets: a name, a glyph size in dots and ranges of character codes, each
// cut from a PNG glyph sheet (cells of (width + xpad) x (height + ypad)
// pixels, row by row). Each glyph is kept as two dot lists: the opaque
// pixels (the glyph itself, `GlyphsN`) and the others (its ground, drawn
// for inverse text, `GlyphsI`). Drawing code paints one rectangle per dot.
//
// `DecalFont` extends the least font that the display data model asks for
// (the turtle's 3-D text), so one loaded font serves both.
//
// A font is built once and then only read, by any thread.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/types/decalfont.h"
#include "utils/error.h"
#include "video/font/image.h"

namespace ambrel::font {

using types::DecalPoint;

// One range of codes cut from one sheet.
struct FontRange {
  int Start = 0;
  int End = 0;  // inclusive
  std::string Source;  // built-in asset path of the PNG sheet
  int XPad = 0;
  int YPad = 0;
};

// A font description as the YAML holds it.
struct Font {
  std::string Name;
  int Height = 0;
  int Width = 0;
  bool Inverse = false;
  std::vector<FontRange> Sources;
};

using DotList = std::vector<DecalPoint>;
// Per character code, eight row bytes; dot X of row Y is bit X mod 7 of
// byte Y mod 8.
using Bitplanes = std::map<std::int32_t, std::array<std::uint8_t, 8>>;

struct DecalFont : types::DecalFont {
  int GlyphWidth = 49;
  int GlyphHeight = 56;
  int ScreenWidth = 1120;
  int ScreenHeight = 384;
  int SpacingH = 0;  // xpad and ypad of the range cut last
  int SpacingV = 0;
  std::map<std::int32_t, DotList> GlyphsI;

  // Cuts codes first..last from a sheet into both dot lists; later cuts of
  // a code replace earlier ones.
  void LoadGlyphs(const RGBAImage& sheet, int first, int last);

  // Normal and inverse bitplanes of codes 32 to 288 (eight zero bytes for a
  // code without a glyph).
  std::pair<Bitplanes, Bitplanes> GetFontBitplanes() const;

  // The dots of a code, normal or inverse; empty when the font has none.
  const DotList* Glyph(std::int32_t code, bool inverse) const;
};

// The dots of one glyph cell: with inverse false the opaque pixels (alpha
// at least half), else the others; row by row, left to right. Pixels
// outside the picture count as transparent.
DotList ReadPoints(const RGBAImage& img, int x, int y, int width, int height, bool inverse);

// Reads a built-in PNG asset.
Result<RGBAImage> LoadPNG(const std::string& assetPath);

// Builds a font from its description; a sheet that cannot be loaded fails
// the whole font with the asset's error.
Result<std::shared_ptr<DecalFont>> NewDecalFont(const Font& f);
// Decodes a YAML description and builds the font; YAML errors come back
// with the parser's text.
Result<std::shared_ptr<DecalFont>> NewDecaleFontFromReader(std::istream& in);
Result<Font> ParseFontDescription(const std::string& yaml);
// Reads a description from the built-in assets and builds it; while a
// font of that path is still held it is handed out again (any thread may
// call this), so a loaded font is shared and never changed.
Result<std::shared_ptr<DecalFont>> LoadFromFile(const std::string& assetPath);
// The description's name, or "unknown" when it cannot be read or decoded.
std::string GetFontName(const std::string& assetPath);

// The turtle's font source: the slot's font list from the settings, each
// loaded through LoadFromFile.
std::unique_ptr<types::DecalFontSource> NewSlotFontSource();

// The Unicode symbol that stands for one of the program's private character
// codes in copied text; U+25FD for a code the table does not know.
char32_t PrivateCodeRune(std::int32_t code);

}  // namespace ambrel::font

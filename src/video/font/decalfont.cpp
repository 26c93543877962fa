/*
 * Turns a YAML description and its PNG glyph sheets into a font held as dot lists. `LoadFromFile`
 * fetches the description, `ParseFontDescription` decodes it, and `NewDecalFont` cuts each range
 * through `LoadGlyphs` and `ReadPoints`. Failures travel back as `Result` errors, with YAML
 * exceptions caught in the parser. Loaded fonts are shared by path through weak references behind
 * a mutex, so the table itself keeps none alive.
 */
#include "video/font/decalfont.h"

#include <yaml-cpp/yaml.h>

#include <iterator>
#include <mutex>
#include <sstream>

#include "assets/assets.h"
#include "core/types/slotmemory.h"

namespace ambrel::font {

namespace {

// Alpha of at least half (0x80 of 0xFF) makes a pixel part of the glyph.
constexpr std::uint8_t kOpaque = 0x80;

}  // namespace

DotList ReadPoints(const RGBAImage& img, int x, int y, int width, int height, bool inverse) {
  DotList dots;
  for (int dy = 0; dy < height; ++dy) {
    for (int dx = 0; dx < width; ++dx) {
      const bool inside = img.InBounds(x + dx, y + dy);
      // The bounds test comes first, so `At` is not called for a pixel outside the picture.
      const bool opaque = inside && img.At(x + dx, y + dy)[3] >= kOpaque;
      // Dots are relative to the cell, and the inequality picks opaque ones for the normal list
      // and the rest for the inverse, so the two lists never share a dot.
      if (opaque != inverse) dots.push_back({dx, dy});
    }
  }
  // Kept for the program's life, a list for every glyph of every font:
  // the spare room push_back leaves is given back.
  dots.shrink_to_fit();
  return dots;
}

void DecalFont::LoadGlyphs(const RGBAImage& sheet, int first, int last) {
  const int cellW = TextWidth + SpacingH, cellH = TextHeight + SpacingV;
  // A sheet 128 pixels wide with 7-dot glyphs and an xpad of 1 holds 128 / 8 = 16 cells a row. A
  // sheet narrower than one cell gives 0, and returning then avoids a division by zero below and
  // adds no glyphs.
  const int cpl = cellW > 0 ? sheet.Width / cellW : 0;
  if (cpl <= 0) return;
  for (int pass = 0; pass < 2; ++pass) {
    const bool inverse = pass == 1;
    auto& glyphs = inverse ? GlyphsI : GlyphsN;
    for (int code = first; code <= last; ++code) {
      // With 16 cells a row and first = 32, code 65 is cell 33, which is row 2, column 1.
      const int row = (code - first) / cpl, col = (code - first) % cpl;
      glyphs[code] = ReadPoints(sheet, col * cellW, row * cellH, TextWidth, TextHeight, inverse);
    }
  }
}

std::pair<Bitplanes, Bitplanes> DecalFont::GetFontBitplanes() const {
  std::pair<Bitplanes, Bitplanes> planes;
  auto fill = [](const std::map<std::int32_t, DotList>& glyphs, Bitplanes& out) {
    for (std::int32_t code = 32; code <= 288; ++code) {
      std::array<std::uint8_t, 8> rows{};
      if (auto it = glyphs.find(code); it != glyphs.end()) {
        for (const auto& d : it->second) {
          // The remainders keep wider or taller glyphs inside eight 7-bit rows by folding them:
          // dots at X 0, 7 and 14 all set bit 0.
          rows[static_cast<std::size_t>(d.Y % 8)] |= static_cast<std::uint8_t>(1u << (d.X % 7));
        }
      }
      out[code] = rows;
    }
  };
  fill(GlyphsN, planes.first);
  fill(GlyphsI, planes.second);
  return planes;
}

const DotList* DecalFont::Glyph(std::int32_t code, bool inverse) const {
  const auto& glyphs = inverse ? GlyphsI : GlyphsN;
  auto it = glyphs.find(code);
  // The pointer leads into the font's own map, so the caller must keep the font alive while using
  // it.
  return it == glyphs.end() ? nullptr : &it->second;
}

Result<RGBAImage> LoadPNG(const std::string& assetPath) {
  auto bytes = assets::Asset(assetPath);
  if (!bytes.ok()) return bytes.error();
  return DecodePNG(*bytes);
}

Result<std::shared_ptr<DecalFont>> NewDecalFont(const Font& f) {
  auto font = std::make_shared<DecalFont>();
  font->TextWidth = f.Width;
  font->TextHeight = f.Height;
  for (const auto& r : f.Sources) {
    // The padding must be set before `LoadGlyphs`, which works out the cell size from it.
    font->SpacingH = r.XPad;
    font->SpacingV = r.YPad;
    auto sheet = LoadPNG(r.Source);
    if (!sheet.ok()) return sheet.error();
    font->LoadGlyphs(*sheet, r.Start, r.End);
  }
  return font;
}

Result<Font> ParseFontDescription(const std::string& yaml) {
  try {
    const YAML::Node doc = YAML::Load(yaml);
    if (!doc.IsMap()) return Error("font description is not a YAML mapping");
    Font f;
    // A missing key, or a value that does not convert, takes the fallback given to `as`.
    f.Name = doc["name"].as<std::string>("");
    f.Height = doc["height"].as<int>(0);
    f.Width = doc["width"].as<int>(0);
    f.Inverse = doc["inverse"].as<bool>(false);
    for (const auto& s : doc["sources"]) {
      FontRange r;
      r.Start = s["start"].as<int>(0);
      r.End = s["end"].as<int>(0);
      r.Source = s["source"].as<std::string>("");
      r.XPad = s["xpad"].as<int>(0);
      r.YPad = s["ypad"].as<int>(0);
      f.Sources.push_back(std::move(r));
    }
    return f;
  } catch (const YAML::Exception& e) {
    return Error(e.what());
  }
}

Result<std::shared_ptr<DecalFont>> NewDecaleFontFromReader(std::istream& in) {
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto f = ParseFontDescription(text);
  if (!f.ok()) return f.error();
  return NewDecalFont(*f);
}

Result<std::shared_ptr<DecalFont>> LoadFromFile(const std::string& assetPath) {
  // The process's loaded fonts: the built-in assets never change, so a font
  // still held (by a slot, the on-screen display, the graphics text) is
  // handed out again rather than built once more for every slot.
  struct Loaded {
    std::mutex mu;
    std::map<std::string, std::weak_ptr<DecalFont>> fonts;
  };
  static Loaded loaded;
  // Held through the whole build, so threads asking for one path together build it once; loads of
  // other paths wait too.
  std::lock_guard l(loaded.mu);
  // `lock` gives null both for a path not loaded before and for a font already released, and
  // either one leads to a build.
  if (auto held = loaded.fonts[assetPath].lock()) return held;
  auto bytes = assets::Asset(assetPath);
  if (!bytes.ok()) return bytes.error();
  std::istringstream in(std::string(bytes->begin(), bytes->end()));
  auto font = NewDecaleFontFromReader(in);
  if (font.ok()) loaded.fonts[assetPath] = *font;
  return font;
}

std::string GetFontName(const std::string& assetPath) {
  auto bytes = assets::Asset(assetPath);
  if (!bytes.ok()) return "unknown";
  auto f = ParseFontDescription(std::string(bytes->begin(), bytes->end()));
  // A valid description without a name gives an empty string, not "unknown".
  return f.ok() ? f->Name : "unknown";
}

std::unique_ptr<types::DecalFontSource> NewSlotFontSource() {
  return std::make_unique<types::SettingsFontSource>(
      [](const std::string& name) -> Result<std::shared_ptr<types::DecalFont>> {
        auto f = LoadFromFile(name);
        if (!f.ok()) return f.error();
        // The base pointer shares ownership, so the font can be handed out again while the caller
        // holds it.
        return std::shared_ptr<types::DecalFont>(*f);
      });
}

char32_t PrivateCodeRune(std::int32_t code) {
  static constexpr std::pair<std::int32_t, char32_t> kTable[] = {
      {1024, 0x263B}, {1025, 0x2660}, {1026, 0x2503}, {1027, 0x2501}, {1028, 0x2594},
      {1029, 0x2594}, {1030, 0x2581}, {1031, 0x258F}, {1032, 0x2595}, {1033, 0x256E},
      {1034, 0x2570}, {1035, 0x256F}, {1041, 0x26AB}, {1043, 0x2665}, {1045, 0x256D},
      {1047, 0x26AA}, {1048, 0x2663}, {1050, 0x2666}, {1052, 0x2B60}, {1053, 0x2B62},
      {1054, 0x2B61}, {1055, 0x2B63}, {1057, 0x2592}, {1058, 0x2592}};
  // Some codes share a symbol, such as 1028 and 1029, so the mapping cannot be reversed.
  for (const auto& [c, r] : kTable) {
    if (c == code) return r;
  }
  return 0x25FD;
}

}  // namespace ambrel::font

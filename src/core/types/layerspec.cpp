/*
 * Gives layers their printed names and a binary form with the low byte first. A LayerSpec starts
 * with 34 fixed bytes: the tag, four single bytes, four sizes, a three-byte base, position, bounds
 * and ID; the palette takes the rest. Reading goes by fixed offsets, so a change of order or width
 * in MarshalBinary needs the same change in UnmarshalBinary.
 */
#include "core/types/layerspec.h"

#include "fmt/format.h"

namespace ambrel::types {

std::string String(LayerFormat f) {
  // Switches on the plain number because 10 to 13 have names here but no enumerators.
  switch (static_cast<int>(f)) {
    case 0: return "Linear TextBuffer";
    case 1: return "Korvel TextBuffer";
    case 2: return "Linear Lowres buffer";
    case 3: return "Korvel Lowres buffer";
    case 4: return "Linear Hires buffer";
    case 5: return "Korvel Hires buffer";
    case 6: return "Linear Xtended Hires buffer";
    case 7: return "Vector Graphics buffer";
    case 8: return "Korvel Double-Hires buffer";
    case 9: return "3D cube buffer";
    case 10: return "BBC Micro 2 color framebuffer";
    case 11: return "BBC Micro 4 color framebuffer";
    case 12: return "BBC Micro 8 color framebuffer";
    case 13: return "BBC Micro Teletext buffer";
    case 16: return "Apple Super HiRES";
    case 17: return "ZX Spectrum 256x192 15 color";
    default: return "Custom buffer";
  }
}

std::string String(LayerSubFormat f) {
  switch (static_cast<int>(f)) {
    case 0: return "freeform";
    case 1: return "80x48 Apple";
    case 2: return "80x24 Apple";
    case 3: return "40x24 Apple";
    case 4: return "40x48 Apple";
    case 11: return "Raster";
    case 15: return "Voxels";
    default: return "Unknown";
  }
}

namespace {
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(v & 0xFF);
  out.push_back(v >> 8);
}
// Does no bounds check: the caller must make sure that at + 1 lies inside the data.
std::uint16_t Get16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}
}  // namespace

std::vector<std::uint8_t> LayerPos::MarshalBinary() const {
  std::vector<std::uint8_t> out;
  // Negative coordinates travel as their 16-bit pattern: -1 is written as FF FF, and the signed
  // cast on reading restores it.
  for (auto v : {X, Y, Z}) Put16(out, static_cast<std::uint16_t>(v));
  return out;
}

Error LayerPos::UnmarshalBinary(std::span<const std::uint8_t> d) {
  if (d.size() < 6) return Error("not enough data for LayerPos");
  X = static_cast<std::int16_t>(Get16(d, 0));
  Y = static_cast<std::int16_t>(Get16(d, 2));
  Z = static_cast<std::int16_t>(Get16(d, 4));
  return {};
}

std::vector<std::uint8_t> LayerRect::MarshalBinary() const {
  std::vector<std::uint8_t> out;
  for (auto v : {X0, Y0, X1, Y1}) Put16(out, v);
  return out;
}

Error LayerRect::UnmarshalBinary(std::span<const std::uint8_t> d) {
  if (d.size() < 8) return Error("not enough data for LayerRect");
  X0 = Get16(d, 0);
  Y0 = Get16(d, 2);
  X1 = Get16(d, 4);
  Y1 = Get16(d, 6);
  return {};
}

std::vector<std::uint8_t> LayerSpec::MarshalBinary() {
  while (ID.size() < 4) ID += ' ';
  std::vector<std::uint8_t> out{23, Format, Index, Type, Active};
  for (auto v : {Width, Height, VirtualWidth, VirtualHeight}) Put16(out, v);
  // Only the low 24 bits of the base are stored, so 0x1234567 comes back as 0x234567.
  out.push_back(Base & 0xFF);
  out.push_back((Base >> 8) & 0xFF);
  out.push_back((Base >> 16) & 0xFF);
  for (auto b : Pos.MarshalBinary()) out.push_back(b);
  for (auto b : Bounds.MarshalBinary()) out.push_back(b);
  // A longer ID is cut to four bytes in the output only; the member keeps its full text.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(ID[i]));
  for (auto b : Palette.MarshalBinary()) out.push_back(b);
  return out;
}

// The header checks come before the first assignment, so data they refuse leaves the spec
// unchanged. Blocks and the screen objects are not touched even on success and keep what they held
// before.
Error LayerSpec::UnmarshalBinary(std::span<const std::uint8_t> d) {
  if (d.empty()) return Error("not enough data");
  // The tag is tested before the length, so short data of another kind is reported as not being a
  // LayerSpec.
  if (d[0] != 23) return Error("not a LayerSpec");
  if (d.size() < 34) return Error("not enough data");
  Format = static_cast<LayerFormat>(d[1]);
  Index = d[2];
  Type = d[3];
  Active = d[4];
  Width = Get16(d, 5);
  Height = Get16(d, 7);
  VirtualWidth = Get16(d, 9);
  VirtualHeight = Get16(d, 11);
  Base = d[13] | (d[14] << 8) | (d[15] << 16);
  // The results can be dropped here: the slices are exactly the 6 and 8 bytes these two readers
  // ask for.
  Pos.UnmarshalBinary(d.subspan(16, 6));
  Bounds.UnmarshalBinary(d.subspan(22, 8));
  ID.assign(reinterpret_cast<const char*>(d.data() + 30), 4);
  Palette.UnmarshalBinary(d.subspan(34));  // a short palette is not reported
  return {};
}

std::string LayerSpec::String() const {
  // The qualified types::String is needed because the member String hides the free functions of
  // that name.
  return fmt::Sprintf(
      "Index: %d, Id: %s, Format: %s (@ $%05x), Type: %d, Active: %d, Width: %d, Height: %d, "
      "Palette: %d colors [%s], Bounds(Top-Left: %d, %d, Bot-Right: %d, %d)",
      Index, ID, types::String(Format), Base, Type, Active, Width, Height, Palette.Size(),
      Palette.String(), Bounds.X0, Bounds.Y0, Bounds.X1, Bounds.Y1);
}

}  // namespace ambrel::types

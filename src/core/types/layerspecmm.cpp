/*
 * Works on one layer descriptor in place: each getter decodes words read through Word, and each
 * setter encodes its value and writes it with Put, so two views of the same descriptor agree
 * without any syncing. Narrow fields are masked on reading, and positions travel as raw double
 * bits. Palette access goes through StoredColors, so the size word has to be right before colours
 * are written. PopulateFromSpec ties the setters together when a layer specification is applied to
 * a slot.
 */
#include "core/types/layerspecmm.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "fmt/format.h"

namespace ambrel::types {

namespace {
// Encodes one character as UTF-8 in one or two bytes, enough for values up to 0x7FF; GetID passes
// single bytes. 0xC1, for example, becomes 0xC3 0x81.
void AppendCodePoint(std::string& out, unsigned c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}
}  // namespace

// Longer ids are cut to four bytes and shorter ones padded: "TX" gives 0x54582020.
std::uint64_t PackLayerID(const std::string& id) {
  std::string s = id.substr(0, 4);
  while (s.size() < 4) s += ' ';
  std::uint64_t v = 0;
  // The cast to an unsigned byte keeps characters from 0x80 up from being sign-extended into the
  // higher bytes.
  for (char c : s) v = v * 256 + static_cast<std::uint8_t>(c);
  return v;
}

// The index is not checked here, so callers keep it in 0-15. Text layer 2 starts at 761707 + 2 *
// 256 = 762219.
LayerSpecMapped NewLayerSpecMapped(WordBlockPtr slot, bool graphics, int i) {
  return LayerSpecMapped(std::move(slot), (graphics ? kGraphicsLayerTable : kTextLayerTable) +
                                              kLayerDescriptorWords * i);
}

// Padding spaces stay in the result, so an id packed from two characters reads back with four.
std::string LayerSpecMapped::GetID() const {
  std::uint64_t v = Word(2);
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) AppendCodePoint(out, (v >> shift) & 0xFF);
  return out;
}

// Writes only on a change, so repeated calls cause no needless machine writes.
void LayerSpecMapped::SetActive(bool on) {
  if (GetActive() != on) Put(3, on ? 1 : 0);
}

void LayerSpecMapped::SetMono(bool on) {
  if (GetMono() != on) Put(25, on ? 1 : 0);
}

// Base and size lie in pairs from word 8, so block 2 is words 12 and 13. Block 3 ends at word 15,
// just before the width.
BlockRange LayerSpecMapped::GetBlock(int n) const {
  if (n < 0 || n > 3) return {};
  return {static_cast<std::int64_t>(Word(8 + 2 * n)), static_cast<std::int64_t>(Word(9 + 2 * n))};
}

void LayerSpecMapped::SetBlock(int n, BlockRange r) {
  if (n < 0 || n > 3) return;
  Put(8 + 2 * n, static_cast<std::uint64_t>(r.Base));
  Put(9 + 2 * n, static_cast<std::uint64_t>(r.Size));
}

LayerSpecMapped::Bounds LayerSpecMapped::GetBounds() const {
  return {static_cast<int>(Word(18) & 0xFFFF), static_cast<int>(Word(19) & 0xFFFF),
          static_cast<int>(Word(20) & 0xFFFF), static_cast<int>(Word(21) & 0xFFFF)};
}

LayerRect LayerSpecMapped::GetBoundsRect() const {
  auto b = GetBounds();
  return {static_cast<std::uint16_t>(b.X0), static_cast<std::uint16_t>(b.Y0),
          static_cast<std::uint16_t>(b.X1), static_cast<std::uint16_t>(b.Y1)};
}

// Each edge is cut to 16 bits, so -1 is stored as 0xFFFF and GetBounds returns 65535.
void LayerSpecMapped::SetBounds(int x0, int y0, int x1, int y1) {
  Put(18, static_cast<std::uint16_t>(x0));
  Put(19, static_cast<std::uint16_t>(y0));
  Put(20, static_cast<std::uint16_t>(x1));
  Put(21, static_cast<std::uint16_t>(y1));
}

LayerSpecMapped::Pos LayerSpecMapped::GetPos() const {
  return {std::bit_cast<double>(Word(22)), std::bit_cast<double>(Word(23)),
          std::bit_cast<double>(Word(24))};
}

void LayerSpecMapped::SetPos(double x, double y, double z) {
  Put(22, std::bit_cast<std::uint64_t>(x));
  Put(23, std::bit_cast<std::uint64_t>(y));
  Put(24, std::bit_cast<std::uint64_t>(z));
}

void LayerSpecMapped::SetPaletteSize(std::uint64_t n) {
  Put(26, n > kMaxDescriptorColors ? kMaxDescriptorColors : n);
}

// Clamps again on reading, because the size word is slot memory and may hold more than
// SetPaletteSize would store. The last colour, 113, then takes words 253 and 254, inside the
// descriptor.
int LayerSpecMapped::StoredColors() const {
  std::uint64_t n = GetPaletteSize();
  return static_cast<int>(n > kMaxDescriptorColors ? kMaxDescriptorColors : n);
}

std::optional<VideoColor> LayerSpecMapped::GetPaletteColor(int k) const {
  if (k < 0 || k >= StoredColors()) return std::nullopt;
  std::uint64_t a = Word(27 + 2 * k), b = Word(28 + 2 * k);
  VideoColor c;
  c.Red = (a >> 24) & 0xFF;
  c.Green = (a >> 16) & 0xFF;
  c.Blue = (a >> 8) & 0xFF;
  c.Alpha = a & 0xFF;
  // Only the low byte of the offset is read, as a signed value. The 0x8000 that SetPaletteColor
  // adds leaves that byte alone: -3 is stored as 0x7FFD, and 0xFD reads back as -3.
  c.Offset = static_cast<std::int8_t>(b & 0xFF);
  c.Depth = (b >> 16) & 0xFF;
  return c;
}

void LayerSpecMapped::SetPaletteColor(int k, const VideoColor& c) {
  if (k < 0 || k >= StoredColors()) return;
  Put(27 + 2 * k, (std::uint64_t{c.Red} << 24) | (c.Green << 16) | (c.Blue << 8) | c.Alpha);
  Put(28 + 2 * k, ((static_cast<std::uint64_t>(c.Offset + 0x8000)) & 0xFFFF) |
                      (std::uint64_t{c.Depth} << 16));
}

VideoPalette LayerSpecMapped::GetPalette() const {
  VideoPalette p;
  int n = StoredColors();
  for (int k = 0; k < n; ++k) p.Items.push_back(*GetPaletteColor(k));
  return p;
}

// Leaves the size word as it is, so colours at or past the stored size are dropped by
// SetPaletteColor.
void LayerSpecMapped::SetPalette(const VideoPalette& p) {
  for (int k = 0; k < p.Size(); ++k) SetPaletteColor(k, p.Items[k]);
  SetRefresh(true);
}

// Returns without a write when the bit already has the wanted value. A change keeps only the low
// 16 bits of the word: setting bit 1 on 0x0001 stores 0x0003.
void LayerSpecMapped::SetFlag(int bit, bool on) {
  std::uint64_t w = Word(0);
  bool set = (w >> bit) & 1;
  if (set == on) return;
  w &= 0xFFFF;
  w = on ? (w | (1u << bit)) : (w & ~(1u << bit));
  Put(0, w);
}

std::string LayerSpecMapped::String() const {
  auto b = GetBounds();
  return fmt::Sprintf(
      "Index: %d, Id: %s, Format: %s (@ $%05x), SubFormat: %s, Type: %d, Active: %v, Width: %d, "
      "Height: %d, Palette: %d colors, Bounds(Top-Left: %d, %d, Bot-Right: %d, %d)",
      GetIndex(), GetID(), types::String(GetFormat()), GetBase(), types::String(GetSubFormat()),
      GetKind(), GetActive(), GetWidth(), GetHeight(), GetPaletteSize(), b.X0, b.Y0, b.X1, b.Y1);
}

void LayerSpecMapped::PopulateFromSpec(const LayerSpec& spec) {
  // A descriptor that already has this id and format keeps its active state, size, bounds and
  // blocks; only the palette, controls and dirty flag below are renewed.
  if (!(GetID() == spec.ID && GetFormat() == spec.Format)) {
    SetID(spec.ID);
    SetFormat(spec.Format);
    SetActive(spec.Active == 1);
    SetIndex(spec.Index);
    SetWidth(spec.Width);
    SetHeight(spec.Height);
    SetNumBlocks(spec.Blocks.size());
    SetBounds(spec.Bounds.X0, spec.Bounds.Y0, spec.Bounds.X1, spec.Bounds.Y1);
    for (int n = 0; n < 4 && n < static_cast<int>(spec.Blocks.size()); ++n)
      SetBlock(n, spec.Blocks[n]);
  }
  // The size goes first, since SetPaletteColor ignores any index at or past it.
  SetPaletteSize(static_cast<std::uint64_t>(spec.Palette.Size()));
  for (int k = 0; k < spec.Palette.Size(); ++k) SetPaletteColor(k, spec.Palette.Items[k]);
  Control = spec.Control;
  VControl = spec.VControl;
  HControl = spec.HControl;
  SetDirty(true);
}

}  // namespace ambrel::types

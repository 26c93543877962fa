/*
 * Remembers each slot's current zone format and layer, and creates and edits the palette zones
 * stored in the settings under that slot and format. SetZoneFormat makes the choice that the other
 * calls follow. CreateZoneConfig enters an empty configuration sized from the layer, and SetZone
 * does so on demand before adding a rectangle with a copy of the layer's palette. The component
 * setters fetch a colour, change it and store it through SetZonePaletteValue, which marks the
 * configuration as updated. The mutex here guards only the format and layer choice, not the zones.
 */
#include "core/hardware/apple2helpers/zones.h"

#include <array>
#include <mutex>

#include "core/hardware/apple2helpers/layers.h"
#include "utils/error.h"

namespace ambrel::apple2helpers {

using interfaces::ProcessorHost;

namespace {

// One mutex covers both arrays, so a slot's format and layer are replaced together. The initial
// state is format 0 and an empty layer name.
struct ZoneSelection {
  std::mutex mu;
  std::array<int, 10> format{};
  std::array<std::string, 10> layer;
};
ZoneSelection& TheZones() {
  // A function-local static is built on first use, and the language makes that safe when several
  // threads arrive together.
  static ZoneSelection z;
  return z;
}

// Slot numbers outside 0 to 9 share entry 0, which keeps the array accesses in range: slot 12
// gives 0.
std::size_t SlotIndexOf(const Display& ent) {
  const int s = ent.As<ProcessorHost>().GetMemIndex();
  return static_cast<std::size_t>(s >= 0 && s < 10 ? s : 0);
}

// The stored number is already masked to 0-31, so callers index the format table with it directly.
// The mutex is not recursive, so this must not be called with it held.
int FormatOf(const Display& ent) {
  std::lock_guard<std::mutex> l(TheZones().mu);
  return TheZones().format[SlotIndexOf(ent)];
}

// For callers that cannot go on without the layer: a missing one becomes a Failure, so the
// reference returned is valid.
types::LayerSpecMapped& RequireZoneSpec(const Display& ent) {
  types::LayerSpecMapped* l = GetZoneSpec(ent);
  if (l == nullptr) throw Failure(Error("GFX Layer zone not found"));
  return *l;
}

// The zone n of the configuration, when both exist.
std::shared_ptr<settings::VideoPaletteZone> ZoneAt(const std::shared_ptr<settings::VideoPaletteZoneConfig>& cfg,
                                                   int n) {
  // Even a number within range may give null, since the list has empty places below the highest
  // zone set.
  if (!cfg || n < 0 || n >= static_cast<int>(cfg->Zones.size())) return nullptr;
  return cfg->Zones[static_cast<std::size_t>(n)];
}

}  // namespace

void SetZoneFormat(const Display& ent, int format, const std::string& layerId) {
  std::lock_guard<std::mutex> l(TheZones().mu);
  // Keeps the low five bits, so format 33 selects 1.
  TheZones().format[SlotIndexOf(ent)] = format & 31;
  TheZones().layer[SlotIndexOf(ent)] = layerId;
}

types::LayerSpecMapped* GetZoneSpec(const Display& ent) {
  std::string id;
  {
    // The name is copied under the lock, and the layer lookup then runs with the lock released.
    std::lock_guard<std::mutex> l(TheZones().mu);
    id = TheZones().layer[SlotIndexOf(ent)];
  }
  return GETGFX(ent, id.empty() ? "HGR1" : id);
}

// Null until a configuration has been made for the slot's current format, so callers test the
// result.
std::shared_ptr<settings::VideoPaletteZoneConfig> GetZoneConfig(const Display& ent) {
  const int f = FormatOf(ent);
  return settings::SlotZoneConfigs[SlotIndexOf(ent)].Get()[static_cast<std::size_t>(f)];
}

// Replaces whatever configuration the slot and format had, zones included. Whoever still holds the
// old pointer keeps the old object alive, but its changes no longer reach the table.
std::shared_ptr<settings::VideoPaletteZoneConfig> CreateZoneConfig(const Display& ent) {
  types::LayerSpecMapped& l = RequireZoneSpec(ent);
  auto cfg = std::make_shared<settings::VideoPaletteZoneConfig>();
  cfg->Width = l.GetWidth();
  cfg->Height = l.GetHeight();
  // One entry per pixel, 0 meaning no zone; a 280 by 192 layer needs 53,760. The factors are
  // widened before the multiplication.
  cfg->PixelMapping.assign(static_cast<std::size_t>(cfg->Width) * static_cast<std::size_t>(cfg->Height), 0);
  cfg->Updated = true;
  const int f = FormatOf(ent);
  // Entered only once it is filled in, so a reader of the table finds a complete configuration.
  settings::SlotZoneConfigs[SlotIndexOf(ent)].With([&](auto& table) { table[static_cast<std::size_t>(f)] = cfg; });
  return cfg;
}

void InitZones(const Display& ent) { CreateZoneConfig(ent); }

// Makes a new colour object for each entry, so editing a zone's palette leaves the layer's own
// unchanged.
std::shared_ptr<settings::VideoPalette> GetPalette(const types::VideoPalette& p) {
  auto out = settings::NewVideoPalette();
  for (const auto& c : p.Items) {
    auto v = std::make_shared<settings::VideoColor>();
    v->R = c.Red;
    v->G = c.Green;
    v->B = c.Blue;
    v->A = c.Alpha;
    v->Depth = c.Depth;
    v->Offset = c.Offset;
    out->Add(v);
  }
  return out;
}

std::shared_ptr<settings::VideoPaletteZone> SetZone(const Display& ent, int n, int x0, int y0, int x1,
                                                    int y1) {
  if (n < 0 || n >= kMaxZones) return nullptr;
  auto cfg = GetZoneConfig(ent);
  if (!cfg) cfg = CreateZoneConfig(ent);
  types::LayerSpecMapped& l = RequireZoneSpec(ent);
  // Kept inside both the layer and the configuration's own pixel map, which
  // may be smaller when the layer grew since it was made.
  const int W = std::min<int>(l.GetWidth(), cfg->Width), H = std::min<int>(l.GetHeight(), cfg->Height);
  auto z = std::make_shared<settings::VideoPaletteZone>();
  z->X0 = std::max(x0, 0);
  z->Y0 = std::max(y0, 0);
  // The right and bottom edges are inclusive: with W = 280, an x1 of 380 becomes 279.
  z->X1 = x1 < W ? x1 : W - 1;
  z->Y1 = y1 < H ? y1 : H - 1;
  z->Palette = GetPalette(l.GetPalette());
  cfg->SetZone(n, z);
  return z;
}

void DeleteZoneFromConfig(const Display& ent, int n) {
  auto cfg = GetZoneConfig(ent);
  if (cfg && n >= 0 && n < static_cast<int>(cfg->Zones.size())) cfg->DeleteZone(n);
}

void ResetZonePalette(const Display& ent, int n) {
  auto z = ZoneAt(GetZoneConfig(ent), n);
  if (!z) return;
  // Discards the colours set for this zone. The layer is required only here, so a missing zone
  // returns quietly even when the layer is missing too.
  z->Palette = GetPalette(RequireZoneSpec(ent).GetPalette());
}

// The number wraps round the palette, but the flag is true only for 1 to len - 1. With four
// colours, 6 reads entry 2 with false, and 0 reads entry 0 with false. Without a usable zone the
// result is a new default colour, also with false.
std::pair<std::shared_ptr<settings::VideoColor>, bool> GetZonePaletteValue(const Display& ent, int n, int c) {
  auto z = ZoneAt(GetZoneConfig(ent), n);
  if (!z || !z->Palette || z->Palette->Size() == 0 || c < 0) {
    return {std::make_shared<settings::VideoColor>(), false};
  }
  const int len = z->Palette->Size();
  return {z->Palette->Get(c % len), c > 0 && c < len};
}

void SetZonePaletteValue(const Display& ent, int n, int c, std::shared_ptr<settings::VideoColor> colour) {
  auto cfg = GetZoneConfig(ent);
  auto z = ZoneAt(cfg, n);
  // Entry 0 and numbers past the end are refused, so they leave the Updated flag alone as well.
  if (!z || !z->Palette || c <= 0 || c >= z->Palette->Size()) return;
  z->Palette->SetColor(c, std::move(colour));
  cfg->Updated = true;
}

void SetZonePaletteRGBA(const Display& ent, int n, int c, int r, int g, int b, int a) {
  auto [colour, ok] = GetZonePaletteValue(ent, n, c);
  if (!ok) return;
  // Each component keeps its low eight bits, so 256 becomes 0.
  colour->R = static_cast<std::uint8_t>(r);
  colour->G = static_cast<std::uint8_t>(g);
  colour->B = static_cast<std::uint8_t>(b);
  colour->A = static_cast<std::uint8_t>(a);
  SetZonePaletteValue(ent, n, c, colour);
}

void SetZonePaletteDepth(const Display& ent, int n, int c, int depth) {
  auto [colour, ok] = GetZonePaletteValue(ent, n, c);
  if (!ok) return;
  colour->Depth = static_cast<std::uint8_t>(depth);
  SetZonePaletteValue(ent, n, c, colour);
}

void SetZonePaletteOffset(const Display& ent, int n, int c, int offset) {
  auto [colour, ok] = GetZonePaletteValue(ent, n, c);
  if (!ok) return;
  // The offset is signed, -128 to 127; 200 would be stored as -56.
  colour->Offset = static_cast<std::int8_t>(offset);
  SetZonePaletteValue(ent, n, c, colour);
}

}  // namespace ambrel::apple2helpers

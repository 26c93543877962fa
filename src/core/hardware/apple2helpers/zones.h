// Palette zones: rectangles of a graphics screen with palettes of their
// own, grouped per slot and layer format (0-31) in the settings' zone
// configurations, which the renderer reads. The slot's zone format and the
// layer whose size and palette the zones follow are kept here per slot.
// Zone numbers run 0-254 (the pixel map holds the number plus one).
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "core/hardware/apple2helpers/role_set.h"
#include "core/settings/settings.h"
#include "core/types/layerspecmm.h"

namespace ambrel::apple2helpers {

inline constexpr int kMaxZones = 255;

void SetZoneFormat(const Display& ent, int format, const std::string& layerId);
types::LayerSpecMapped* GetZoneSpec(const Display& ent);
std::shared_ptr<settings::VideoPaletteZoneConfig> GetZoneConfig(const Display& ent);
std::shared_ptr<settings::VideoPaletteZoneConfig> CreateZoneConfig(const Display& ent);
void InitZones(const Display& ent);
std::shared_ptr<settings::VideoPalette> GetPalette(const types::VideoPalette& p);
// Null for a zone number outside 0-254.
std::shared_ptr<settings::VideoPaletteZone> SetZone(const Display& ent, int n, int x0, int y0, int x1,
                                                    int y1);
void DeleteZoneFromConfig(const Display& ent, int n);
void ResetZonePalette(const Display& ent, int n);
std::pair<std::shared_ptr<settings::VideoColor>, bool> GetZonePaletteValue(const Display& ent, int n, int c);
void SetZonePaletteValue(const Display& ent, int n, int c, std::shared_ptr<settings::VideoColor> colour);
void SetZonePaletteRGBA(const Display& ent, int n, int c, int r, int g, int b, int a);
void SetZonePaletteDepth(const Display& ent, int n, int c, int depth);
void SetZonePaletteOffset(const Display& ent, int n, int c, int offset);

}  // namespace ambrel::apple2helpers

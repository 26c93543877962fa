/*
 * Turns mode numbers into menu texts, maintains the zone maps of graphics layers, and carries out
 * the setting changes that take more than a plain store. The zone methods meet in `PixelMapping`:
 * edits to the zone list rebuild it, and colour look-ups go pixel to zone to palette. Functions
 * that take a slot check it before touching the tables, and a bad slot gives a neutral result or
 * no change. Values live in the header's cells, so each load or store stands alone and a group of
 * them is not one atomic step.
 */
#include "core/settings/settings.h"

#include "core/settings/diskpaths.h"
#include "core/settings/slot_config.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace ambrel::settings {

namespace {
// The per-slot tables are `std::array`s, whose `[]` checks no bounds, so this test has to come
// before the index.
bool Valid(int slot) { return slot >= 0 && slot < kSlots; }
Guarded<std::string> programArgument0;
std::mutex speedLock;
}  // namespace

std::string MouseModeString(MouseMode m) {
  static const char* const names[] = {"Joystick",     "D-Pad",  "GEOS stick",
                                      "Dazzle stick", "Camera", "Off"};
  return (m >= 0 && m < 6) ? names[m] : "Unknown";
}

std::string VideoModeString(VideoMode m) {
  static const char* const names[] = {"Color Dot Mode", "Color Voxels", "Color Raster",
                                      "Mono Dot Mode",  "Mono Voxels",  "Mono Raster"};
  return (m >= 0 && m < 6) ? names[m] : "Unknown";
}

std::string VideoPaletteTintString(VideoPaletteTint t) {
  static const char* const names[] = {"Full Colour", "Black and White", "Green", "Amber"};
  return (t >= 0 && t < 4) ? names[t] : "Unknown";
}

std::string VoxelDepthString(VoxelDepth d) {
  return (d >= 0 && d <= 8) ? std::to_string(d + 1) + "x" : "Unknown";
}

// ---- palettes and zones

std::shared_ptr<VideoPalette> NewVideoPalette() { return std::make_shared<VideoPalette>(); }

std::shared_ptr<VideoColor> VideoPalette::Get(int i) const {
  // An empty palette would make the modulo below divide by zero.
  if (Content.empty()) return nullptr;
  const int n = Size();
  // C++ `%` keeps the sign of the dividend, hence the second step: with n = 16, i = -1 gives -1,
  // then 15, and i = 17 gives 1.
  return Content[static_cast<size_t>(((i % n) + n) % n)];
}

// Unlike `Get`, an index outside the palette is dropped, not wrapped; `SetZoneColor` therefore
// wraps before calling.
void VideoPalette::SetColor(int i, std::shared_ptr<VideoColor> c) {
  if (i >= 0 && i < Size()) Content[static_cast<size_t>(i)] = std::move(c);
}

std::shared_ptr<VideoPaletteZoneConfig> NewVideoPaletteZoneConfig(
    int width, int height, std::vector<std::shared_ptr<VideoPalette>> palettes) {
  auto c = std::make_shared<VideoPaletteZoneConfig>();
  // Negative sizes become 0, because a negative int cast to size_t would ask for an enormous map.
  c->Width = std::max(width, 0);
  c->Height = std::max(height, 0);
  c->Palettes = std::move(palettes);
  c->PixelMapping.assign(static_cast<size_t>(c->Width) * c->Height, 0);
  c->Updated = true;
  return c;
}

// Rebuilds the whole map in index order, so where zones overlap the highest index wins. If zones 0
// and 2 cover a pixel it holds 3; once zone 2 is deleted, the rebuild makes it 1 again.
void VideoPaletteZoneConfig::updatePixelMap() {
  PixelMapping.assign(static_cast<size_t>(Width) * Height, 0);
  for (size_t i = 0; i < Zones.size(); ++i) {
    const auto& z = Zones[i];
    if (!z) continue;
    // A zone reaching outside the layer is clipped to it.
    for (int y = std::max(z->Y0, 0); y <= std::min(z->Y1, Height - 1); ++y)
      for (int x = std::max(z->X0, 0); x <= std::min(z->X1, Width - 1); ++x)
        PixelMapping[static_cast<size_t>(y) * Width + x] = static_cast<std::uint8_t>(i + 1);
  }
  Updated = true;
}

void VideoPaletteZoneConfig::SetZone(int index, std::shared_ptr<VideoPaletteZone> zone) {
  if (index < 0) return;
  // Growing leaves empty entries between the old end and `index`; the readers of `Zones` test for
  // them.
  if (static_cast<size_t>(index) >= Zones.size()) Zones.resize(static_cast<size_t>(index) + 1);
  Zones[static_cast<size_t>(index)] = std::move(zone);
  updatePixelMap();
}

void VideoPaletteZoneConfig::DeleteZone(int index) {
  if (index < 0 || static_cast<size_t>(index) >= Zones.size()) return;
  // The entry is emptied rather than erased, so later zones keep their indices.
  Zones[static_cast<size_t>(index)].reset();
  updatePixelMap();
}

int VideoPaletteZoneConfig::GetZoneAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= Width || y >= Height) return 0;
  const size_t i = static_cast<size_t>(y) * Width + x;
  // `Width`, `Height` and the map are public and can be changed separately, so the index is
  // checked against the map's real size too.
  return i < PixelMapping.size() ? PixelMapping[i] : 0;
}

std::shared_ptr<VideoColor> VideoPaletteZoneConfig::GetColorAt(int x, int y, int colorIndex) const {
  const int z = GetZoneAt(x, y);
  if (z == 0 || static_cast<size_t>(z - 1) >= Zones.size()) return nullptr;
  const auto& zone = Zones[static_cast<size_t>(z - 1)];
  if (!zone || !zone->Palette || zone->Palette->Size() == 0) return nullptr;
  return zone->Palette->Get(colorIndex);
}

void VideoPaletteZoneConfig::SetZoneColor(int zoneIndex, int colorIndex,
                                          std::shared_ptr<VideoColor> c) {
  if (zoneIndex < 0 || static_cast<size_t>(zoneIndex) >= Zones.size()) return;
  auto& zone = Zones[static_cast<size_t>(zoneIndex)];
  if (!zone || !zone->Palette || zone->Palette->Size() == 0) return;
  const int n = zone->Palette->Size();
  // This writes into the palette object itself, so other zones sharing that palette change as
  // well. No pixel changes zone, so setting `Updated` is enough and the map stays.
  zone->Palette->SetColor(((colorIndex % n) + n) % n, std::move(c));
  Updated = true;
}

// ---- operations

void SetMouseMode(MouseMode mode) {
  // Modes other than the two below leave the stick calibration as it was.
  ActiveMouseMode = mode;
  if (mode == MM_MOUSE_GEOS) {
    MouseStickCenterX = 127;
    MouseStickCenterY = 127;
    MouseStickUp = 80;
    MouseStickDown = 48;
    MouseStickLeft = 80;
    MouseStickRight = 96;
  } else if (mode == MM_MOUSE_DDRAW) {
    MouseStickCenterX = 145;
    MouseStickCenterY = 150;
    MouseStickUp = 96;
    MouseStickDown = 96;
    MouseStickLeft = 80;
    MouseStickRight = 96;
  }
  // `Get` returns a copy, so the callback runs outside the cell's lock and may itself install
  // another callback. It runs last, when mode and calibration are already stored.
  if (auto f = MouseModeChanged.Get()) f(mode);
}

void SetMouseModeCallback(std::function<void(MouseMode)> f) { MouseModeChanged.Set(std::move(f)); }

void SetUserCanChangeSpeed(bool on) {
  std::lock_guard<std::mutex> l(speedLock);
  UserCanChangeSpeed = on;
}

void SetProgramArgument0(const std::string& argv0) {
  programArgument0.Set(argv0);
  // Must follow the store above, since `GetBinaryPath` works from `programArgument0`.
  ProgramDirectory.Set(GetBinaryPath());
}

std::string GetBinaryFile() {
  const std::string word = programArgument0.Get();
  std::error_code ec;
  // A relative word is resolved against the current directory at the time of this call: "./app" in
  // /home/u gives /home/u/app.
  auto abs = std::filesystem::absolute(word, ec);
  if (ec || word.empty()) return word;
  return abs.lexically_normal().string();
}

std::string GetBinaryPath() {
  return std::filesystem::path(GetBinaryFile()).parent_path().string();
}

bool PureBoot(int slot) { return Valid(slot) && (PureBootState[slot] || AllowDisklessBoot[slot]); }

// Overwrites whatever `SetPureBoot` stored. An image in the second Disk II drive alone does not
// count.
void PureBootCheck(int slot) {
  if (!Valid(slot)) return;
  PureBootState[slot] = !Disk0Path[slot].Get().empty() || !SlotBootFile[slot].Get().empty() ||
                        !SmartPortPath[slot].Get().empty();
}

void SetPureBoot(int slot, bool on) {
  if (Valid(slot)) PureBootState[slot] = on;
}

void SetGlobalOverrides(int slot, const std::map<std::string, std::any>& overrides) {
  if (!Valid(slot)) return;
  // Merges: keys already present are replaced and the others stay. The work is done inside `With`
  // because `Get` would copy only the pointer, leaving the map itself unlocked.
  SlotOverrides[slot].With([&](auto& m) {
    if (!m) m = std::make_shared<std::map<std::string, std::any>>();
    for (auto& [k, v] : overrides) (*m)[k] = v;
  });
}

std::pair<bool, bool> IsSetBoolOverride(int slot, const std::string& key) {
  if (!Valid(slot)) return {false, false};
  return SlotOverrides[slot].With([&](auto& m) -> std::pair<bool, bool> {
    if (!m) return {false, false};
    auto it = m->find(key);
    if (it == m->end()) return {false, false};
    // The pointer form of `any_cast` yields null on another type instead of throwing, so an int 1
    // stored under the key reads as absent.
    if (const bool* b = std::any_cast<bool>(&it->second)) return {*b, true};
    return {false, false};
  });
}

std::vector<double> GetRewindSpeeds() {
  if (DisableFractionalRewind) return {1.0, 2.0, 4.0};
  return {0.25, 0.5, 1.0, 2.0, 4.0};
}

void SetAutoLiveRecording(bool on) { AutoLiveRecording = on; }

double GetLineWidth(int slot) {
  if (!Valid(slot)) return 2.0;
  const float w = LineWidth[slot];
  // Cells start at 0, which here means that no width was set.
  return w == 0 ? 2.0 : w;
}

void InitSlotZones(int slot) {
  if (Valid(slot)) SlotZoneConfigs[slot].Set({});
}

namespace {
// The table's own cell, shared without ownership: the tables live as long
// as the process.
template <class C>
std::shared_ptr<C> TableCell(C& cell) {
  // The aliasing constructor with an empty owner gives a non-null pointer that counts no
  // references and never deletes the cell.
  return std::shared_ptr<C>(std::shared_ptr<C>(), &cell);
}
}  // namespace

// Profile and 13-sector flag are copied as they are now, while the `TableCell` members point at
// the live cells and so show later changes. A bad slot gets a default-constructed configuration.
SlotConfig SlotConfigOf(int slot) {
  SlotConfig c;
  if (!Valid(slot)) return c;
  c.Profile = SlotMachineProfile[slot].Get();
  c.DiskII13Sector = DiskII13Sector[slot].load();
  c.DisableDiskSpeedUp = TableCell(DisableDiskSpeedUp[slot]);
  c.SpeedLock = TableCell(SpeedLock[slot]);
  c.ZeroPageShim = TableCell(ZeroPageShim[slot]);
  c.SerialMode = TableCell(SerialMode[slot]);
  return c;
}

}  // namespace ambrel::settings

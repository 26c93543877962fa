// Render modes, voxel depth and tint: each frame the slots' registers are
// compared with the values last applied, and only a change reconfigures the
// layer objects (style, mono flag, depth, tint) and the scene light.
#include <set>

#include "app/frame/layerpasses.h"
#include "core/memory/display_view.h"
#include "core/memory/softregisters.h"
#include "core/settings/settings.h"
#include "fmt/console.h"

namespace ambrel::frame {

namespace {

// The numbers matter: ModeRow gets them as the remainder by 3 and ThreeStyles takes the register
// value as it is.
enum Style { kDots = 0, kVoxels = 1, kRaster = 2 };

constexpr int SubFormat(int style) {
  return style == kRaster ? types::LSF_RASTER : style == kVoxels ? types::LSF_VOXELS : 0;
}

struct Row {
  bool mono;
  int style;
};

// A mode table row: 0-5 colour/mono dots, voxels, raster.
std::optional<Row> ModeRow(std::uint64_t v) {
  if (v > 5) return std::nullopt;
  // 4 gives mono voxels, since 4 >= 3 and 4 % 3 = 1; 2 gives colour raster.
  return Row{v >= 3, static_cast<int>(v % 3)};
}

// For registers without mono modes: 3 and above match nothing, where ModeRow would still accept up
// to 5.
std::optional<Row> ThreeStyles(std::uint64_t v) {
  if (v > 2) return std::nullopt;
  return Row{false, static_cast<int>(v)};
}

// Never empty: 2 is raster and every other value voxels, so DefaultLook may dereference the result
// unchecked.
std::optional<Row> LoresRow(std::uint64_t v) { return Row{false, v == 2 ? kRaster : kVoxels}; }

}  // namespace

// What sets one render-mode register apart from the others, so that RunFamily and CheckFamily
// serve them all. The last applied value is reached through functions because some families keep
// it in settings and others in SlotLayers; as plain function pointers they can only take lambdas
// without captures.
struct SlotLayers::Family {
  const char* label;  // of the verbose change line; none when empty
  int reg;
  std::set<std::string> ids;
  std::optional<Row> (*row)(std::uint64_t);
  bool alwaysTint;  // the tint check is forced even without layer objects
  std::uint64_t (*last)(SlotLayers&, int);
  void (*store)(SlotLayers&, int, std::uint64_t);
};

namespace {

using Fam = SlotLayers;

}  // namespace

// Changes the levels only. They reach GL when the caller runs light->Update, so a call without it
// has no effect on the screen yet.
void SlotLayers::SetLevels(int style) {
  if (light == nullptr) return;
  switch (style) {
    case kDots:
      light->Diffuse = {0.5, 0.5, 0.5, 1};
      light->Ambient = {0.5, 0.5, 0.5, 1};
      break;
    case kVoxels:
      light->Diffuse = {0.8, 0.8, 0.8, 1};
      light->Ambient = {0.1, 0.1, 0.1, 1};
      break;
    case kRaster:
      light->Diffuse = {1, 1, 1, 1};
      light->Ambient = {0.7, 0.7, 0.7, 1};
      break;
    default: break;
  }
}

void SlotLayers::UpdateLighting(int mode) {
  // A negative mode becomes a huge unsigned number, matches no row and leaves the levels as they
  // were.
  if (auto r = ModeRow(static_cast<std::uint64_t>(mode))) SetLevels(r->style);
}

// Applies a changed register to the slot's layers of this family and returns whether the tint has
// to be checked again.
bool SlotLayers::CheckFamily(const Family& f, int s, std::uint64_t value) {
  if (f.label[0] != '\0') {
    fmt::Printf("%s: Render mode has changed %s -> %s...\n", f.label,
                settings::VideoModeString(static_cast<int>(f.last(*this, s))),
                settings::VideoModeString(static_cast<int>(value)));
  }
  bool any = false;
  for (auto& l : slots[s].graphics) {
    if (!l) continue;
    // Set before the id is tested, so a layer of another family also asks for the tint check.
    any = true;
    const std::string id = l->Spec.GetID();
    if (f.ids.count(id) == 0) continue;
    const auto row = f.row(value);
    fmt::Printf("%s\n", id);
    if (!row) {
      fmt::Printf("No match\n");
      continue;
    }
    l->Spec.SetMono(row->mono);
    l->SetSubFormat(SubFormat(row->style), true);
    // The light is shared by all slots, so inactive layers must not touch it; among active ones
    // the last in order decides.
    if (l->Spec.GetActive() && light != nullptr) {
      SetLevels(row->style);
      light->Update(ctx_.gl);
    }
  }
  const bool tint = f.alwaysTint || any;
  // Forgets the applied tint, so CheckTintMode sees any nonzero register as a change and hands the
  // colour out again.
  if (tint) lastTint[s] = 0;
  // Stored even when no row matched; otherwise an unknown value would be reported again every
  // frame.
  f.store(*this, s, value);
  return tint;
}

void SlotLayers::RunFamily(const Family& f) {
  bool tint = false;
  for (int s = 0; s < kSlots; ++s) {
    const std::uint64_t v = Reg(s, f.reg);
    if (v == f.last(*this, s)) continue;
    // CheckFamily stands on the left so that it runs for each changed slot; after `tint ||` it
    // would be skipped once one slot had asked for the tint.
    tint = CheckFamily(f, s, v) || tint;
  }
  // Runs once after the loop, because CheckTintMode looks at the selected slot only, whichever
  // slots changed.
  if (tint) CheckTintMode();
}

void SlotLayers::CheckRenderModeHGR() {
  static const Family f{"HGR", memory::OHGRRender, {"HGR1", "HGR2", "XGR1", "XGR2"}, ModeRow,
                        false,
                        [](Fam&, int s) { return std::uint64_t(settings::LastHGRRenderMode[s]); },
                        [](Fam&, int s, std::uint64_t v) {
                          settings::LastHGRRenderMode[s] = static_cast<int>(v);
                        }};
  RunFamily(f);
}

void SlotLayers::CheckRenderModeDHGR() {
  // The empty label suppresses the change line, and `true` asks for the tint check even when the
  // slot has no graphics layer.
  static const Family f{"", memory::ODHGRRender, {"DHR1", "DHR2"}, ModeRow, true,
                        [](Fam&, int s) { return std::uint64_t(settings::LastDHGRRenderMode[s]); },
                        [](Fam&, int s, std::uint64_t v) {
                          settings::LastDHGRRenderMode[s] = static_cast<int>(v);
                        }};
  RunFamily(f);
}

void SlotLayers::CheckRenderModeGR() {
  static const Family f{"GR", memory::OGRRender, {"LOGR", "DLGR", "DLG2", "LGR2"}, LoresRow, false,
                        [](Fam& l, int s) { return l.lastGR[s]; },
                        [](Fam& l, int s, std::uint64_t v) { l.lastGR[s] = v; }};
  RunFamily(f);
}

void SlotLayers::CheckRenderModeLORES() {
  // Has to run first: a changed register may set voxel or raster levels, which the rest of this
  // method then puts back to the dot levels.
  CheckRenderModeGR();
  // Back to the dot levels when the selected slot shows lo-res.
  static const std::set<std::string> lores = {"LOGR", "DLGR", "DLG2", "LGR2"};
  // 0.5 is exact in floating point and is the dot diffuse level, so equality shows that nothing
  // needs to change.
  if (light == nullptr || light->Diffuse[0] == 0.5f) return;
  if (lores.count(host_.CurrentModeName(host_.SelectedSlot())) == 0) return;
  SetLevels(kDots);
  light->Update(ctx_.gl);
}

void SlotLayers::CheckRenderModeSHR() {
  static const Family f{"", memory::OSHRRender, {"SHR1"}, ThreeStyles, false,
                        [](Fam&, int s) { return std::uint64_t(settings::LastSHRRenderMode[s]); },
                        [](Fam&, int s, std::uint64_t v) {
                          settings::LastSHRRenderMode[s] = static_cast<int>(v);
                        }};
  RunFamily(f);
}

void SlotLayers::CheckRenderModeSPECCY() {
  static const Family f{"", memory::OSpectrumRender, {"SCRN", "SCR2"}, ThreeStyles, false,
                        [](Fam& l, int s) { return l.lastZX[s]; },
                        [](Fam& l, int s, std::uint64_t v) { l.lastZX[s] = v; }};
  RunFamily(f);
}

void SlotLayers::CheckVoxelDepth() {
  static const std::set<std::string> ids = {"SCRN", "SCR2", "SHR1", "HGR1", "HGR2",
                                            "XGR1", "XGR2", "LOGR", "LGR2", "DLGR",
                                            "DLG2", "DHR1", "DHR2"};
  for (int s = 0; s < kSlots; ++s) {
    const auto v = static_cast<int>(Reg(s, memory::OVoxelDepth));
    // Compared per slot and stored after the loop over its layers, so one change reaches all of
    // them and is reported once.
    if (v == settings::LastVoxelDepth[s]) continue;
    fmt::Printf("Voxel depth has changed %d -> %d...\n", int(settings::LastVoxelDepth[s]), v);
    for (auto& l : slots[s].graphics)
      if (l && ids.count(l->Spec.GetID()) > 0) l->SetVoxelDepth(v);
    settings::LastVoxelDepth[s] = v;
  }
}

std::uint64_t SlotLayers::TintRegister(int s) {
  // In demo mode the tint register counts only for a slot with its own picture; the others read as
  // untinted.
  if (host_.DemoMode() && !host_.OwnPicture(s)) return 0;
  return Reg(s, memory::OVideoTint);
}

// True when both hi-res registers hold 2 (colour raster), lo-res holds anything but 2, the depth
// is the starting one and no tint applies. It reads registers, not the applied values, so it does
// not depend on whether the checks have run.
bool SlotLayers::DefaultLook(int s) {
  constexpr std::uint64_t kStartDepth = 1;  // the depth a machine starts with
  const auto colourRaster = [](std::optional<Row> r) {
    return r && !r->mono && r->style == kRaster;
  };
  return colourRaster(ModeRow(Reg(s, memory::OHGRRender))) &&
         colourRaster(ModeRow(Reg(s, memory::ODHGRRender))) &&
         LoresRow(Reg(s, memory::OGRRender))->style == kVoxels &&
         Reg(s, memory::OVoxelDepth) == kStartDepth && TintRegister(s) == 0;
}

void SlotLayers::CheckTintMode() {
  const int s = host_.SelectedSlot();
  // A unified slot returns before anything is recorded, so a tint change made meanwhile is still
  // noticed once the slot draws its layers.
  if (s < 0 || s >= kSlots || ctx_.switches.Unified[s]) return;
  const std::uint64_t v = TintRegister(s);
  // Scan line changes count as well, because they also have to reach the layers through
  // TintChanged.
  if (v == lastTint[s] && scanLineIntensity == lastScanIntensity &&
      scanLinesDisabled == lastScanDisabled)
    return;
  lastTint[s] = v;
  lastScanIntensity = scanLineIntensity;
  lastScanDisabled = scanLinesDisabled;
  // Register 0 yields no colour, and handing that out is what removes an earlier tint.
  const auto colour = TintColour(v, memory::DisplayView(mm_).IntGetVideoTintRGBA(s));
  for (auto& l : slots[s].graphics) {
    if (!l) continue;
    l->Tint = colour;
    l->TintChanged = true;
  }
  for (auto& l : slots[s].text) {
    if (!l) continue;
    l->Tint = colour;
    l->TintChanged = true;
  }
}

void SlotLayers::CheckLayersForDirtyAllocs() {
  for (int s = 0; s < kSlots; ++s) {
    slotVisible[s] =
        Reg(s, memory::OActiveState) != 0 || Reg(s, memory::OLayerForceState) != 0;
    // A hidden slot keeps its dirty flags, so changes made meanwhile are carried out when it
    // becomes visible.
    if (!slotVisible[s]) continue;
    for (int j = 0; j < kLayers; ++j) {
      auto& spec = *slots[s].textSpecs[j];
      if (!spec.GetDirty()) continue;
      ReconfigureHUD(s, j, spec);
      spec.SetDirty(false);
    }
    for (int j = 0; j < kLayers; ++j) {
      auto& spec = *slots[s].graphicsSpecs[j];
      if (!spec.GetDirty()) continue;
      ReconfigureGFX(s, j, spec);
      // Cleared even when no layer could be made, so a failing descriptor is tried once and not
      // again until it is marked dirty.
      spec.SetDirty(false);
    }
  }
}

// Replaces the slot's layer object with one built from the descriptor; width 0 only removes it.
// The old object is gone before the new one is made, so after a failure the entry is empty, which
// is why loops over the layers test for null.
void SlotLayers::ReconfigureGFX(int slot, int entry, types::LayerSpecMapped& spec) {
  auto& cur = slots[slot].graphics[entry];
  if (spec.GetWidth() == 0) {
    cur.reset();
    return;
  }
  if (cur) cur->Free();
  const std::string id = spec.GetID();
  cur.reset();
  try {
    cur = video::NewGraphicsLayer(ctx_, spec.GetWidth(), spec.GetHeight(), spec.GetFormat(),
                                  mm_.GetHintedMemorySlice(slot, id), spec, kPlaneWidth,
                                  kPlaneHeight);
  } catch (const Failure& f) {
    // A program's descriptor naming a screen the slot has no memory for
    // shows nothing; it must not end the frame loop.
    fmt::Printf("layer %s: %s\n", id, f.what());
    return;
  }
  // Hi-res screens leave both their blacks transparent (linear hi-res has
  // them twice, also 16 entries on); every other screen its colour 0.
  switch (spec.GetFormat()) {
    case types::LF_HIRES_KORVEL: cur->TransparentIndex = {0, 4}; break;
    case types::LF_HIRES_LINEAR: cur->TransparentIndex = {0, 16, 20}; break;
    default: cur->TransparentIndex = {0}; break;
  }
  // The next frame applies the family's register to the new object.
  if (id.starts_with("HGR")) settings::LastHGRRenderMode[slot] = 0;
  if (id.starts_with("DHR")) settings::LastDHGRRenderMode[slot] = 0;
  if (id == "LOGR" || id == "DLGR" || id == "DLG2" || id == "LGR2") lastGR[slot] = 0;
  if (id.starts_with("SHR")) settings::LastSHRRenderMode[slot] = 0;
  if (id.starts_with("SCR")) lastZX[slot] = 0;
}

// Makes the next checks treat every setting of the slot as changed, without touching the layers
// here.
void SlotLayers::ForceReapply(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  // A value no register holds makes every check fire on the next frame.
  constexpr std::uint64_t kNever = ~std::uint64_t{0};
  // The family checks widen this to 64 bits, where -1 becomes the same all-ones value as kNever;
  // the voxel depth is compared as an int.
  settings::LastHGRRenderMode[slot] = -1;
  settings::LastDHGRRenderMode[slot] = -1;
  settings::LastVoxelDepth[slot] = -1;
  settings::LastSHRRenderMode[slot] = -1;
  lastGR[slot] = lastZX[slot] = lastTint[slot] = kNever;
}

}  // namespace ambrel::frame

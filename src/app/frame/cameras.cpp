/*
 * Keeps one set of cameras per slot over that slot's memory and derives the window's playfields
 * from slot 0's set. Cameras are made lazily: Of calls InitCameraInSlot when a slot has none, so a
 * waiting mailbox command or an aspect change can also create them. LayerCameraDefaults serves
 * twice, to build the layer cameras and as the yardstick DefaultView measures them against.
 */
#include "app/frame/cameras.h"

#include <cmath>
#include <vector>

namespace ambrel::frame {

namespace {
// Layer camera n starts 80 further on per step, so camera 7 is at 699473 + 560 = 700033.
constexpr std::int64_t kOSDBase = 699043, kHUDBase = 699393, kLayerBase = 699473;
constexpr double kOSDAspect = 1.77778;
}  // namespace

pannory::CameraConfig OSDCameraDefaults() {
  pannory::CameraConfig c;
  c.Aspect = kOSDAspect;
  return c;
}

pannory::CameraConfig HUDCameraDefaults() { return {}; }

pannory::CameraConfig LayerCameraDefaults(int n) {
  pannory::CameraConfig c;
  // Camera 1, which SelectedCameraIndex picks for cubes and vectors, gets the deep range 800 to
  // 30000; camera 7 stops at 14750 and the others at 16000.
  c.Near = n == 1 ? 800 : 12750;
  c.Far = n == 1 ? 30000 : n == 7 ? 14750 : 16000;
  c.Eye = {699.84, 480, 13664};
  c.Zoom = 16;
  c.PivotLock = true;
  return c;
}

void SlotCameras::InitCameraInSlot(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  const types::WordBlockPtr mem = memory_(slot);
  Cameras& c = table_[slot];
  c.osd.emplace(mem, slot, kOSDBase, OSDCameraDefaults());
  c.hud.emplace(mem, slot, kHUDBase, HUDCameraDefaults());
  for (int n = 0; n < kLayerCameras; ++n)
    c.layers[n].emplace(mem, slot, kLayerBase + 80 * n, LayerCameraDefaults(n));
}

Cameras& SlotCameras::Of(int slot) {
  // The slot must be in range here; SetSlotAspect and DefaultView check theirs before calling.
  if (!Has(slot)) InitCameraInSlot(slot);
  return table_[slot];
}

void SlotCameras::InitCameras(int w, int h) {
  // Comes first because both playfields are computed from slot 0's cameras.
  InitCameraInSlot(0);
  CalcPlayfield(w, h);
  CalcPlayfieldOSD(w, h);
}

void SlotCameras::CalcPlayfield(int w, int h) {
  // Null is passed while slot 0 has no cameras, as in the driver's first call at window creation.
  screenmath::CalcPlayfield(main, w, h, Has(0) ? &*table_[0].hud : nullptr);
}

void SlotCameras::CalcPlayfieldOSD(int w, int h) {
  screenmath::CalcPlayfield(osd, w, h, Has(0) ? &*table_[0].osd : nullptr);
}

void SlotCameras::SetSlotAspect(int slot, double aspect) {
  if (slot < 0 || slot >= kSlots) return;
  Cameras& c = Of(slot);
  c.hud->SetAspect(aspect);
  for (auto& l : c.layers) l->SetAspect(aspect);
  c.osd->SetAspect(kOSDAspect);
}

bool SlotCameras::DefaultView(int slot, int n) {
  // An index out of range counts as unmoved.
  if (slot < 0 || slot >= kSlots || n < 0 || n >= kLayerCameras) return true;
  const pannory::PerspCamera& cam = *Of(slot).layers[n];
  // A move under way counts as moved even while the eye still stands at its default.
  if (!cam.DollyPos.empty() || !cam.DollyTarget.empty()) return false;
  const pannory::CameraConfig d = LayerCameraDefaults(n);
  // Within 1%: the start-up presentation puts the eye 32 units nearer than
  // the built-in default, which draws the same picture.
  const auto eq = [](double a, double b) { return std::abs(a - b) <= 1e-2 * (1 + std::abs(b)); };
  // Each component has its own tolerance. For the eye's z that is 0.01 x (1 + 13664) = 136.65, so
  // 13632 still matches; a default of 0 allows only 0.01.
  const auto same = [&](const pannory::Vec3& a, const pannory::Vec3& b) {
    return eq(a[0], b[0]) && eq(a[1], b[1]) && eq(a[2], b[2]);
  };
  return same(cam.Position(), d.Eye) && same(cam.Cam.Rotation(), d.Angle) &&
         eq(cam.Cam.Zoom(), d.Zoom);
}

void SlotCameras::CheckHUDCamera() {
  for (int slot = 0; slot < kSlots; ++slot) {
    const types::WordBlockPtr mem = memory_(slot);
    if (!mem || mem->Read(pannory::kCameraMailbox) == 0) continue;
    // The arguments are read in the frame that sees the code.
    std::vector<std::uint64_t> block(pannory::kCameraMailboxWords);
    for (int i = 0; i < pannory::kCameraMailboxWords; ++i)
      block[i] = mem->Read(pannory::kCameraMailbox + i);
    Of(slot).hud->Command(block, *mem, pannory::kCameraMailbox);
    // Cleared after the command has run; a code left standing would run again on the next frame.
    mem->Write(pannory::kCameraMailbox, 0);
  }
}

int SelectedCameraIndex(int format, bool pureBoot) {
  if (format == 9) return 1;
  if (format == 7 && !pureBoot) return 1;
  return 0;
}

}  // namespace ambrel::frame

// The input host's view: the slots' tiles and the on-screen display's
// rectangle for the pointer, mouse selection on the pointer slot's text
// layer, the selected slot's current layer camera, the menu icon and the
// window's size.
//
// Layer objects and cameras belong to the frame driver, which touches them
// under the bus sync (the frame, and the video sync from the machines'
// tasks). The window's callbacks arrive outside it and the frame's own
// checks inside, so everything here that reaches them runs under the sync;
// the lock is recursive. Nothing here waits on a machine while holding it.
#include <limits>
#include <type_traits>

#include "app/frame/framedriver.h"
#include "app/window_hosts.h"
#include "bus/bus.h"
#include "core/interfaces/slot_display.h"
#include "core/producer.h"
#include "core/settings/render_switches.h"
#include "core/settings/slot_routing.h"
#include "core/types/textbuffer.h"
#include "utils/text.h"

namespace ambrel::app {

namespace {

// Word of a layer descriptor that holds its four-character name.
constexpr int kLayerIDWord = 2;

bool HasSlot(int slot) { return slot >= 0 && slot < frame::kSlots; }

template <class F>
auto UnderSync(F&& f) -> decltype(f()) {
  using R = decltype(f());
  if constexpr (std::is_void_v<R>) {
    bus::SyncDo(f);
  } else {
    R r{};
    bus::SyncDo([&] { r = f(); });
    return r;
  }
}

// Runs `f` under the sync on the first text layer of the slot whose
// descriptor is active; nothing without one, or while the splash is up.
template <class F>
void OnPointerLayer(frame::FrameDriver* d, int slot, bool splash, F&& f) {
  if (d == nullptr || !HasSlot(slot) || splash) return;
  UnderSync([&] {
    for (auto& l : d->layers.slots[slot].text) {
      if (l && l->Spec.GetActive()) {
        f(*l);
        return;
      }
    }
  });
}

// The selected slot's current layer camera, made when missing.
pannory::PerspCamera& Current(frame::FrameDriver& d, int slot) {
  return *d.cameras.Of(slot).layers[d.cameras.layerCameraIndex];
}

// Runs `f` on the slot's current camera under the sync.
template <class F>
void OnCamera(frame::FrameDriver* d, int slot, F&& f) {
  if (d == nullptr || !HasSlot(slot)) return;
  UnderSync([&] { f(Current(*d, slot)); });
}

// An empty rectangle: no window point lies inside it.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::array<double, 4> kNoTile{kInf, kInf, -kInf, -kInf};

}  // namespace

std::array<double, 4> ProgramInputHost::SlotTile(int slot) {
  frame::FrameDriver* d = p_.driver;
  if (d == nullptr || !HasSlot(slot)) return kNoTile;
  return UnderSync([&] {
    // A slot's tile is where its picture was last drawn; one not drawn yet
    // has none.
    if (!d->cameras.Has(slot)) return kNoTile;
    const pannory::PRect r = d->cameras.Of(slot).hud->PixelViewPort;
    if (!(r.X1 > r.X0 && r.Y1 > r.Y0)) return kNoTile;
    return std::array<double, 4>{r.X0, r.Y0, r.X1, r.Y1};
  });
}

std::array<double, 4> ProgramInputHost::OSDRect() {
  frame::FrameDriver* d = p_.driver;
  if (d == nullptr) return InputHost::OSDRect();
  return UnderSync([&] {
    const pannory::PRect r = d->cameras.osd.Rect;
    if (!(r.X1 > r.X0 && r.Y1 > r.Y0)) return InputHost::OSDRect();
    return std::array<double, 4>{r.X0, r.Y0, r.X1, r.Y1};
  });
}

std::optional<keymap::TextLayerInfo> ProgramInputHost::PointerTextLayer(int slot) {
  std::optional<keymap::TextLayerInfo> info;
  OnPointerLayer(p_.driver, slot, SplashActive(), [&](video::TextLayer& l) {
    const types::LayerRect b = l.Spec.GetBoundsRect();
    info = keymap::TextLayerInfo{b.X0, b.Y0, b.X1, b.Y1, l.SelActive};
  });
  return info;
}

// A program may switch selection off for its slot (`@mouse.select{0}`).
void ProgramInputHost::StartSelect(int slot, int col, int row) {
  if (slot >= 0 && slot < 10 && !settings::MouseSelection[static_cast<std::size_t>(slot)].load()) return;
  OnPointerLayer(p_.driver, slot, SplashActive(),
                 [&](video::TextLayer& l) { l.StartSelect(col, row); });
}

void ProgramInputHost::DragSelect(int slot, int col, int row) {
  if (slot >= 0 && slot < 10 && !settings::MouseSelection[static_cast<std::size_t>(slot)].load()) return;
  OnPointerLayer(p_.driver, slot, SplashActive(),
                 [&](video::TextLayer& l) { l.DragSelect(col, row); });
}

// The layer copies through the render context's clipboard, the host's own
// on the main thread, so the copy waits for nothing.
void ProgramInputHost::DoneSelect(int slot) {
  OnPointerLayer(p_.driver, slot, SplashActive(), [](video::TextLayer& l) { l.DoneSelect(); });
}

void ProgramInputHost::DrawMenuIcon(int slot, const std::vector<std::u32string>& lines) {
  core::Producer* p = p_.Producer();
  const interfaces::SlotRoles held = p != nullptr ? p->GetInterpreter(slot) : nullptr;
  auto* ent = held.Get<interfaces::SlotDisplay>();
  types::LayerSpecMapped* l = ent != nullptr ? ent->GetHUDLayerByID("OOSD") : nullptr;
  if (l == nullptr || !l->Control) return;
  types::TextBuffer& t = *l->Control;
  t.FGColor = 15;
  t.BGColor = 0;
  t.Font = 0;
  t.Shade = 0;
  t.SetWindow(0, 0, 79, 47);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    t.GotoXY(1, static_cast<std::int64_t>(n) + 1);
    t.PutStr(utils::EncodeUtf8(lines[n]));
  }
  t.HideCursor();
  l->SetActive(true);
}

void ProgramInputHost::WindowResized() {
  frame::FrameDriver* d = p_.driver;
  if (d == nullptr) return;
  const int w = p_.width.load(std::memory_order_relaxed);
  const int h = p_.height.load(std::memory_order_relaxed);
  if (w <= 0 || h <= 0) return;  // a minimised window keeps its playfields
  UnderSync([&] {
    d->cameras.CalcPlayfield(w, h);
    d->cameras.CalcPlayfieldOSD(w, h);
  });
}

std::vector<keymap::LayerIdentity> ProgramInputHost::GraphicsLayers(int slot) {
  frame::FrameDriver* d = p_.driver;
  if (d == nullptr || !HasSlot(slot)) return {};
  return UnderSync([&] {
    std::vector<keymap::LayerIdentity> out;
    for (const auto& spec : d->layers.slots[slot].graphicsSpecs)
      if (spec) out.push_back({spec->GetActive(), spec->Mm->Read(spec->Base + kLayerIDWord)});
    return out;
  });
}

void ProgramInputHost::CameraAscend(int slot, double dist) {
  OnCamera(p_.driver, slot, [&](pannory::PerspCamera& c) { c.Cam.Ascend(dist); });
}

void ProgramInputHost::CameraStrafe(int slot, double dist) {
  OnCamera(p_.driver, slot, [&](pannory::PerspCamera& c) { c.Cam.Strafe(dist); });
}

void ProgramInputHost::CameraResetAll(int slot) {
  OnCamera(p_.driver, slot, [](pannory::PerspCamera& c) { c.ResetALL(); });
}

void ProgramInputHost::CameraZoomBy(int slot, double factor) {
  OnCamera(p_.driver, slot, [&](pannory::PerspCamera& c) {
    c.Cam.SetZoom(c.Cam.Zoom() * factor);
  });
}

void ProgramInputHost::CameraRoll(int slot, double degrees) {
  OnCamera(p_.driver, slot, [&](pannory::PerspCamera& c) { c.Cam.roll(degrees); });
}

void ProgramInputHost::CameraOrbit(int slot, double yaw, double pitch, double roll) {
  OnCamera(p_.driver, slot,
           [&](pannory::PerspCamera& c) { c.Cam.CalculateOrbit(yaw, pitch, roll); });
}

std::array<double, 3> ProgramInputHost::CameraRotation(int slot) {
  std::array<double, 3> a{};
  OnCamera(p_.driver, slot,
           [&](pannory::PerspCamera& c) { a = c.Cam.Rotation(); });
  return a;
}

void ProgramInputHost::SetCameraRotation(int slot, const std::array<double, 3>& angles) {
  OnCamera(p_.driver, slot, [&](pannory::PerspCamera& c) {
    c.Cam.SetRotation(angles);
    c.Cam.Update();
  });
}

void ProgramInputHost::CameraRotate(int slot, double p, double y, double r) {
  OnCamera(p_.driver, slot, [&](pannory::PerspCamera& c) { c.Cam.Rotate(p, y, r); });
}

double ProgramInputHost::CameraZoom(int slot) {
  double z = 1;
  OnCamera(p_.driver, slot,
           [&](pannory::PerspCamera& c) { z = c.Cam.Zoom(); });
  return z;
}

void ProgramInputHost::SetCameraZoom(int slot, double zoom) {
  OnCamera(p_.driver, slot,
           [&](pannory::PerspCamera& c) { c.Cam.SetZoom(zoom); });
}

}  // namespace ambrel::app

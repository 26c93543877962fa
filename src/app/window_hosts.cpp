/*
 * Answers the questions of the frame loop, the input code and the drop handling from the program's
 * real parts. Most calls go through WindowParts to the machine host, which may not exist yet, so a
 * missing one gives a neutral answer, does nothing or returns an error. Other answers come from
 * process-wide atomic cells, with the slot number checked before it indexes a table.
 */
#include "app/window_hosts.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "cadenzio/cadenzio.h"
#include "app/audio_bridges.h"
#include "app/frame/framedriver.h"
#include "app/keymap/controller_input.h"
#include "app/keymap/input_state.h"
#include "core/settings/render_switches.h"
#include "app/keymap/keyhandler.h"
#include "app/keymap/pointer_input.h"
#include "app/slothost_adapter.h"
#include "core/host_cells.h"
#include "core/hardware/apple2/scanrenderer.h"
#include "core/hardware/control/catalog.h"
#include "core/interpreter/runtime_cells.h"
#include "core/producer.h"
#include "core/settings/settings.h"
#include "debugger/process.h"
#include "pannory/window.h"
#include "pannory/window_pacer.h"

namespace ambrel::app {

namespace {

// Stands first in the conditions below, so that -1 or 10 gives false without reading past a
// ten-entry table.
bool ValidSlot(int slot) { return slot >= 0 && slot < 10; }

}  // namespace

// Looked up afresh on each call, since the host can appear later. It is null without a host
// getter, before the host is made, or when the host is of another kind, so callers must test it.
core::Producer* WindowParts::Producer() const {
  return slotHost ? ProducerOf(slotHost()) : nullptr;
}

// --- frame

// The splash stays until the machine host has its first machine up.
bool ProgramFrameHost::Splash() const { return !interpreter::ProducerReady.load(); }

// A host of any kind is enough here, while the input and drop versions need a producer behind it.
bool ProgramFrameHost::HostReady() const { return p_.slotHost && p_.slotHost() != nullptr; }

int ProgramFrameHost::SelectedSlot() const { return settings::SelectedSlot.load(); }

bool ProgramFrameHost::OwnPicture(int slot) const {
  return ValidSlot(slot) && settings::SlotOwnPicture[slot].load();
}

bool ProgramFrameHost::DisableMetaMode(int slot) const {
  return ValidSlot(slot) && interpreter::DisableMetaMode[slot].load();
}

// The file manager keeps the two overlays off while it is open.
bool ProgramFrameHost::PureBoot(int slot) const { return settings::PureBoot(slot); }

std::optional<accelimage::ImageRGBA> ProgramFrameHost::UnifiedFrame(int slot) const {
  accelimage::ImageRGBA img;
  // Without a picture the local image is dropped, so the caller cannot mistake it for a frame.
  if (!apple2::BeamFrame(slot, img)) return std::nullopt;
  return img;
}

std::uint64_t ProgramFrameHost::UnifiedFrameCount(int slot) const {
  return apple2::BeamFramesPublished(slot);
}

void ProgramFrameHost::ShowBeam(int slot, bool shown) { apple2::ShowBeam(slot, shown); }

bool ProgramFrameHost::HideOverlays() const { return control::CatalogHidesOverlays(); }

frame::LayerPos ProgramFrameHost::MasterLayerPos(int slot) const {
  core::Producer* p = p_.Producer();
  if (p == nullptr) return {};
  const auto v = p->GetMasterLayerPos(slot);
  // Both coordinates must be there before they are indexed; otherwise the default position is
  // used.
  if (v.size() < 2) return {};
  return {v[0], v[1]};
}

// Reading consumes the request: a true answer clears it, so one request does not force update
// after update.
bool ProgramFrameHost::TakeForceUpdate(int slot) {
  core::Producer* p = p_.Producer();
  if (p == nullptr || !p->ForceUpdate(slot)) return false;
  p->ClearForceUpdate(slot);
  return true;
}

std::array<std::uint8_t, 3> ProgramFrameHost::ClearColour() const {
  AudioBridges* b = p_.bridges ? p_.bridges() : nullptr;
  if (b == nullptr) return {0, 0, 0};
  const auto c = b->ClearColour();
  auto byte = [](float v) {
    // Adding 0.5 rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, cut
    // to 255. The clamp comes first because converting a float outside the byte's range is
    // undefined.
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
  };
  return {byte(c.R), byte(c.G), byte(c.B)};
}

void ProgramFrameHost::InputChecks() {
  // Read once, so the meta-mode check and the background monitor work on the same slot even if the
  // selection changes in between. The parts used here, apart from the bridges, must already be
  // set.
  const int sel = p_.state->SelectedSlot;
  p_.paddles->UpdateCameraControlState(*p_.input);
  p_.pointer->SampleMouse();
  p_.keys->CheckMetaMode(sel);
  p_.keys->CheckKeyInserts();
  if (AudioBridges* b = p_.bridges ? p_.bridges() : nullptr) b->BgMonitor(sel);
  // Delivered last, after the checks above have run.
  p_.keys->DeliverKeyRequests();
}

void ProgramFrameHost::ControllerEvents() {
  // Both sources are optional, but events are handled only when both are present.
  if (p_.controllers != nullptr && p_.joysticks != nullptr)
    p_.paddles->ProcessControllerEvents(*p_.controllers, *p_.joysticks);
}

// Every slot's machine stops, not only the selected one's, so that each
// writes its modified disks back before the process ends.
void ProgramFrameHost::WindowClosed() {
  if (core::Producer* p = p_.Producer()) p->Stop();
}

std::array<int, 2> ProgramFrameHost::FramebufferSize() const {
  // Width and height are separate atomics; relaxed loads give each number whole but order no other
  // data.
  return {p_.width.load(std::memory_order_relaxed), p_.height.load(std::memory_order_relaxed)};
}

// Window and frame buffer report the same numbers, so a scale worked out from the two is 1.
std::array<int, 2> ProgramFrameHost::WindowSize() const { return FramebufferSize(); }

// --- input

bool ProgramInputHost::SplashActive() { return !interpreter::ProducerReady.load(); }

bool ProgramInputHost::HostReady() { return p_.Producer() != nullptr; }

void ProgramInputHost::SelectSlot(int slot) {
  if (core::Producer* p = p_.Producer()) p->Select(slot);
}

void ProgramInputHost::SetInputContext(int slot) {
  if (core::Producer* p = p_.Producer()) p->SetInputContext(slot);
}

void ProgramInputHost::RestartSlot(int slot) {
  if (core::Producer* p = p_.Producer()) p->RestartSlot(slot);
}

bool ProgramInputHost::SlotCreating(int slot) {
  return ValidSlot(slot) && core::CreatingVM[slot].load();
}

bool ProgramInputHost::TakesKeyEvents(int slot) {
  return ValidSlot(slot) && settings::SlotKeyEvents[slot].load();
}

// Only raises a flag on the driver; no picture is read during this call.
void ProgramInputHost::Screenshot() { p_.driver->snapRequest = true; }

bool ProgramInputHost::DebuggerAttached() {
  const debugger::Debugger* d = debugger::ProcessDebugger();
  return d != nullptr && d->IsAttached();
}

void ProgramInputHost::DetachDebugger() {
  if (debugger::Debugger* d = debugger::ProcessDebugger()) d->Detach();
}

void ProgramInputHost::OpenDebugger(int slotPlusOne) {
  if (debugger::ProcessDebugger() == nullptr) return;
  // The argument counts from 1, so 1 means slot 0. A failure is shown on the same slot's display,
  // while a debugger that was not started is passed over silently.
  if (const Error e = debugger::OpenPage(slotPlusOne - 1); e) OSDShow(slotPlusOne - 1, e.message());
}

// An empty string means that attaching is allowed. The message counts slots from 1, so slot 0 is
// named as "slot 1".
std::string ProgramInputHost::DebuggerRefusal(int slot) {
  debugger::Debugger* d = debugger::ProcessDebugger();
  if (d == nullptr) return "The debugger is not running";
  if (!d->CanAttach(slot)) return "No 6502 to debug in slot " + std::to_string(slot + 1);
  return {};
}

Result<std::string> ProgramInputHost::ClipboardText() { return p_.window->ClipboardText(); }

// The setting follows, so that the frame loop keeps the window as it is.
void ProgramInputHost::ToggleFullscreen() {
  // The present state is the opposite of the wanted one: from full screen, `windowed` is true, the
  // setting becomes true and SetFullscreen gets false.
  const bool windowed = p_.window->IsFullScreen();
  settings::Windowed = windowed;
  p_.window->SetFullscreen(!windowed);
}

void ProgramInputHost::ResetFrameSkip() { pannory::ResetSkipCount(); }

// --- drops

bool ProgramDropTarget::SplashActive() { return !interpreter::ProducerReady.load(); }

bool ProgramDropTarget::HostReady() { return p_.Producer() != nullptr; }

int ProgramDropTarget::SelectedSlot() { return settings::SelectedSlot.load(); }

// A running tracker takes dropped songs through the slot's bus.
bool ProgramDropTarget::TrackerActive(int slot) {
  // The range is tested before the cast, as -1 would turn into a huge index.
  return slot >= 0 && slot < 10 && cadenzio::TrackerActive[static_cast<std::size_t>(slot)].load();
}

int ProgramDropTarget::WindowWidth() { return p_.width.load(std::memory_order_relaxed); }

void ProgramDropTarget::StartDropAnimation(int kind) {
  // The driver and its pictures live as long as the window; the animation
  // ends by itself after its seven frames.
  frame::FrameDriver* d = p_.driver;
  // Captures the driver pointer by value and not `this`, so the thread does not depend on the drop
  // target. It is detached because nobody waits for it, and its 333 ms pauses do not hold up the
  // caller.
  std::thread([d, kind] {
    d->pictures.DropAnimation(kind,
                              [] { std::this_thread::sleep_for(std::chrono::milliseconds(333)); });
  }).detach();
}

Error ProgramDropTarget::MediaChange(int slot, int drive, const std::string& hostPath) {
  core::Producer* p = p_.Producer();
  // Unlike the slot calls above, which do nothing without a producer, a drop reports the reason to
  // its caller.
  if (p == nullptr) return Error("the slot host is not running");
  return p->VMMediaChange(slot, drive, hostPath);
}

}  // namespace ambrel::app

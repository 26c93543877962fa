// The roles the window's frame driver, input handlers and drop handler ask
// of the program, played over the program's own parts: the slot host the
// scheduler runner holds (the machine host behind it), the window, the
// frame driver and the input handlers. `WindowParts` names those parts;
// the program fills it in as it makes them, before the window's loop runs.
//
// Threads: the frame and input roles run on the main thread. The drop
// target also serves start-up's launch step on the start-up task, so what
// it reads of the window is kept in relaxed cells.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "app/frame/framehost.h"
#include "app/keymap/input_host.h"
#include "app/launcher/launcher.h"

namespace ambrel::backend {
class SlotHost;
}
namespace ambrel::core {
class Producer;
}
namespace ambrel::clientperipherals {
class SoundPod;
}
namespace ambrel::brumelle {
class Mixer;
}
namespace ambrel::pannory {
class Window;
class Controller;
class JoystickSource;
}  // namespace ambrel::pannory
namespace ambrel::frame {
class FrameDriver;
}
namespace ambrel::keymap {
class KeyHandler;
class PointerInput;
class PaddleInput;
struct InputState;
struct PointerSettings;
}  // namespace ambrel::keymap

namespace ambrel::app {

class AudioBridges;

struct WindowParts {
  std::function<backend::SlotHost*()> slotHost;  // the runner's current host
  std::function<AudioBridges*()> bridges;        // null until audio is up
  std::function<clientperipherals::SoundPod*()> sound;  // null until audio is up
  pannory::Window* window = nullptr;
  frame::FrameDriver* driver = nullptr;
  keymap::InputState* state = nullptr;
  keymap::KeyHandler* keys = nullptr;
  keymap::PointerInput* pointer = nullptr;
  keymap::PointerSettings* pointerSettings = nullptr;
  keymap::PaddleInput* paddles = nullptr;
  keymap::InputHost* input = nullptr;
  std::vector<pannory::Controller>* controllers = nullptr;
  pannory::JoystickSource* joysticks = nullptr;
  // The window's size in window coordinates (resize keeps it).
  std::atomic<int> width{1024}, height{576};

  core::Producer* Producer() const;
};

class ProgramFrameHost final : public frame::FrameHost {
 public:
  explicit ProgramFrameHost(WindowParts& parts) : p_(parts) {}

  bool Splash() const override;
  bool HostReady() const override;
  int SelectedSlot() const override;
  bool OwnPicture(int slot) const override;
  bool DisableMetaMode(int slot) const override;
  bool PureBoot(int slot) const override;
  // The slot's beam picture, from the process's table of them.
  std::optional<accelimage::ImageRGBA> UnifiedFrame(int slot) const override;
  std::uint64_t UnifiedFrameCount(int slot) const override;
  void ShowBeam(int slot, bool shown) override;
  bool HideOverlays() const override;
  frame::LayerPos MasterLayerPos(int slot) const override;
  bool TakeForceUpdate(int slot) override;
  std::array<std::uint8_t, 3> ClearColour() const override;
  // The window request queue of the control API (control_host.cpp).
  void DrainWindowRequests() override;
  void InputChecks() override;
  void ControllerEvents() override;
  void WindowClosed() override;
  std::array<int, 2> FramebufferSize() const override;
  std::array<int, 2> WindowSize() const override;
  frame::RecorderState Recorder(int slot) const override;

 private:
  WindowParts& p_;
};

// What the key and pointer handlers ask. What has no owner yet in this
// program (the recording player, the debugger) keeps the
// role's neutral defaults.
class ProgramInputHost final : public keymap::InputHost {
 public:
  explicit ProgramInputHost(WindowParts& parts) : p_(parts) {}

  bool SplashActive() override;
  bool HostReady() override;
  void SelectSlot(int slot) override;
  void SetInputContext(int slot) override;
  void RestartSlot(int slot) override;
  bool SlotCreating(int slot) override;
  bool TakesKeyEvents(int slot) override;
  void Screenshot() override;
  Result<std::string> ClipboardText() override;
  void ToggleFullscreen() override;
  void ResetFrameSkip() override;
  bool DebuggerAttached() override;
  void DetachDebugger() override;
  void OpenDebugger(int slotPlusOne) override;
  std::string DebuggerRefusal(int slot) override;

  // --- the view: pointer, text selection, cameras, window (window_hosts_view.cpp)
  std::array<double, 4> SlotTile(int slot) override;
  std::array<double, 4> OSDRect() override;
  std::optional<keymap::TextLayerInfo> PointerTextLayer(int slot) override;
  void StartSelect(int slot, int col, int row) override;
  void DragSelect(int slot, int col, int row) override;
  void DoneSelect(int slot) override;
  void DrawMenuIcon(int slot, const std::vector<std::u32string>& lines) override;
  void WindowResized() override;
  std::vector<keymap::LayerIdentity> GraphicsLayers(int slot) override;
  void CameraAscend(int slot, double d) override;
  void CameraStrafe(int slot, double d) override;
  void CameraResetAll(int slot) override;
  void CameraZoomBy(int slot, double factor) override;
  void CameraRoll(int slot, double degrees) override;
  void CameraOrbit(int slot, double yaw, double pitch, double roll) override;
  std::array<double, 3> CameraRotation(int slot) override;
  void SetCameraRotation(int slot, const std::array<double, 3>& angles) override;
  void CameraRotate(int slot, double p, double y, double r) override;
  double CameraZoom(int slot) override;
  void SetCameraZoom(int slot, double zoom) override;

  // --- the machines: display, sound, speed, state (window_hosts_machine.cpp)
  // Nothing here waits on a machine: what must run on a machine's own loop
  // or would take long (speed, snapshots, delayed hides) goes to the
  // process's timer task.
  void OSDShow(int slot, const std::string& text) override;
  void OSDShowProgress(int slot, const std::string& text, double value) override;
  void OSDPanel(int slot, bool on) override;
  void HideOSDLater(int slot, int ms) override;
  void SwapDisks(int slot) override;
  void MakeTone(int hz, int ms) override;
  void SetMixerSlot(int slot) override;
  void TogglePause(int slot) override;
  void ResetCPU(int slot) override;
  void SetCPUSpeed(int slot, double multiplier) override;
  void EndRemotes() override;
  void ClearOtherSlotLayers() override;
  double VolumeUp() override;
  double VolumeDown() override;
  void DumpMixer() override;
  void Recording(int slot, char command) override;
  // The machine recordings and live rewind (window_hosts_recording.cpp).
  bool IsPlayingVideo(int slot) override;
  void SetPlayback(int slot, double timeShift, bool backwards) override;
  void BreakIntoVideo(int slot) override;
  void BackVideo(int slot) override;
  void ForwardVideo(int slot) override;
  void StartFlashback(int slot) override;
  std::string SaveDirectory(int slot) override;
  bool FileExists(const std::string& path) override;
  void SetPendingState(int slot, const std::string& path) override;
  void SaveState(int slot, const std::string& path) override;
  Result<std::string> CreatePak(int slot) override;
  bool LoadFont(int slot, int index) override;
  void Paste(int slot, const std::u32string& text) override;

 private:
  // The machine's part of a recordings command; true when it was all.
  bool MachineRecording(int slot, char command);
  WindowParts& p_;
};

// The synthesiser's recordings, for the hot keys and the menu: 'P' the
// mixed output into MyAudio's "audio-<seconds>.raw", 'A' the selected
// slot's events into "brumelle-<seconds>.bru" (a free name either way),
// ' ' stops both. Exclusive: a start stops the other kind first. Other
// commands do nothing.
Error SynthRecording(brumelle::Mixer& mixer, char command, bool exclusive);

class ProgramDropTarget final : public launcher::DropTarget {
 public:
  explicit ProgramDropTarget(WindowParts& parts) : p_(parts) {}

  bool SplashActive() override;
  bool HostReady() override;
  int SelectedSlot() override;
  bool TrackerActive(int slot) override;
  int WindowWidth() override;
  void StartDropAnimation(int kind) override;
  Error MediaChange(int slot, int drive, const std::string& hostPath) override;

 private:
  WindowParts& p_;
};

}  // namespace ambrel::app

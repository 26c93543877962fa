// What the input handlers ask of the rest of the program: the slot host,
// the on-screen display, the mixer, the cameras, recordings, screenshots
// and the window. The program's entry wires the real parts; tests use a
// recording fake. Every method has a neutral default so that a host built
// before a neighbour exists still compiles and simply does nothing.
//
// Threads: called on the main thread only (key, pointer and drop
// callbacks, and the frame driver).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::keymap {

// A graphics layer descriptor as the video-mode name reads it: its active
// word and its four-character identifier word.
struct LayerIdentity {
  bool Active = false;
  std::uint64_t ID = 0;
};

struct TextLayerInfo {
  int X0 = 0, Y0 = 0, X1 = 79, Y1 = 47;
  bool Selecting = false;
};

class InputHost {
 public:
  virtual ~InputHost() = default;

  // The splash is shown (input is ignored) / the slot host exists.
  virtual bool SplashActive() { return false; }
  virtual bool HostReady() { return true; }

  // --- on-screen display and tones
  virtual void OSDShow(int /*slot*/, const std::string& /*text*/) {}
  virtual void OSDShowProgress(int /*slot*/, const std::string& /*text*/, double /*value*/) {}
  virtual void OSDPanel(int /*slot*/, bool /*on*/) {}
  virtual void MakeTone(int /*hz*/, int /*ms*/) {}

  // --- slots
  // The host's Select (creating the machine when missing) and the mixer's
  // selected slot.
  virtual void SelectSlot(int /*slot*/) {}
  virtual void SetInputContext(int /*slot*/) {}
  virtual bool IgnoresAudio(int /*slot*/) { return false; }
  virtual void SetMixerSlot(int /*slot*/) {}
  virtual void TogglePause(int /*slot*/) {}
  // Makes the slot's boot path the host's next boot file.
  virtual void RestartSlot(int /*slot*/) {}
  virtual void ResetCPU(int /*slot*/) {}
  // The host is building the slot's machine.
  virtual bool SlotCreating(int /*slot*/) { return false; }
  // Both cores of the slot take the multiplier as the user's warp.
  virtual void SetCPUSpeed(int /*slot*/, double /*multiplier*/) {}
  // The slot's machine reads the window's keys as raw key events, not from
  // its key buffer.
  virtual bool TakesKeyEvents(int /*slot*/) { return false; }
  virtual void EndRemotes() {}
  // Empties the render tables of slots 1..9.
  virtual void ClearOtherSlotLayers() {}

  // --- sound
  virtual double VolumeUp() { return 0; }
  virtual double VolumeDown() { return 0; }
  // Hides the slot's on-screen display after the volume bar's delay.
  virtual void HideOSDLater(int /*slot*/, int /*ms*/) {}
  virtual void DumpMixer() {}
  // The slot's Disk II swaps its drives at once, on the slot's own loop.
  virtual void SwapDisks(int /*slot*/) {}

  // --- recordings and playback
  virtual bool IsPlayingVideo(int /*slot*/) { return false; }
  virtual void SetPlayback(int /*slot*/, double /*timeShift*/, bool /*backwards*/) {}
  virtual void BreakIntoVideo(int /*slot*/) {}
  virtual void BackVideo(int /*slot*/) {}
  virtual void ForwardVideo(int /*slot*/) {}
  // Runs beside the main thread: player seek or five seconds back.
  virtual void StartFlashback(int /*slot*/) {}
  // One recordings command ('A', ' ', 'B', 'F', 'P', 'R', 'S', 'W').
  virtual void Recording(int /*slot*/, char /*command*/) {}

  // --- files and state
  virtual Result<std::string> CreatePak(int /*slot*/) { return Error("not available"); }
  virtual std::string SaveDirectory(int /*slot*/) { return ""; }
  virtual bool FileExists(const std::string& /*path*/) { return false; }
  virtual void SetPendingState(int /*slot*/, const std::string& /*path*/) {}
  virtual void SaveState(int /*slot*/, const std::string& /*path*/) {}
  // Loads the slot's font number `index`; false when it is missing or fails.
  virtual bool LoadFont(int /*slot*/, int /*index*/) { return false; }

  // --- window, screen and tools
  virtual void Screenshot() {}
  virtual Result<std::string> ClipboardText() { return Error("no clipboard"); }
  virtual void Paste(int /*slot*/, const std::u32string& /*text*/) {}
  virtual void ToggleFullscreen() {}
  virtual void ResetFrameSkip() {}
  virtual std::vector<LayerIdentity> GraphicsLayers(int /*slot*/) { return {}; }
  // The debugger: attached, detach (after the CPU was told to continue)
  // and open its page on this machine with `attach` set.
  virtual bool DebuggerAttached() { return false; }
  virtual void DetachDebugger() {}
  virtual void OpenDebugger(int /*slotPlusOne*/) {}
  // Why the debugger's page cannot be opened for the slot (no debugger, no
  // 6502 to attach to), or empty when it can.
  virtual std::string DebuggerRefusal(int /*slot*/) { return {}; }

  // --- the selected slot's current layer camera
  virtual void CameraAscend(int /*slot*/, double /*d*/) {}
  virtual void CameraStrafe(int /*slot*/, double /*d*/) {}
  virtual void CameraResetAll(int /*slot*/) {}
  virtual void CameraZoomBy(int /*slot*/, double /*factor*/) {}
  virtual void CameraRoll(int /*slot*/, double /*degrees*/) {}
  virtual void CameraOrbit(int /*slot*/, double /*yaw*/, double /*pitch*/, double /*roll*/) {}
  // Pitch, yaw and roll in degrees; Rotate turns by deltas.
  virtual std::array<double, 3> CameraRotation(int /*slot*/) { return {}; }
  virtual void SetCameraRotation(int /*slot*/, const std::array<double, 3>& /*angles*/) {}
  virtual void CameraRotate(int /*slot*/, double /*p*/, double /*y*/, double /*r*/) {}
  // The zoom factor (the camera block keeps 16 times it).
  virtual double CameraZoom(int /*slot*/) { return 1; }
  virtual void SetCameraZoom(int /*slot*/, double /*zoom*/) {}

  // --- pointer
  // The slot's tile (its HUD camera's pixel viewport) and the on-screen
  // display's rectangle, as X0, Y0, X1, Y1 in window coordinates.
  virtual std::array<double, 4> SlotTile(int /*slot*/) { return {0, 0, 1024, 576}; }
  virtual std::array<double, 4> OSDRect() { return {0, 0, 1024, 576}; }
  // The first active text layer of the slot, if any: its bounds (columns
  // and rows, both ends included) and whether a selection is under way.
  virtual std::optional<TextLayerInfo> PointerTextLayer(int /*slot*/) { return std::nullopt; }
  virtual void StartSelect(int /*slot*/, int /*col*/, int /*row*/) {}
  virtual void DragSelect(int /*slot*/, int /*col*/, int /*row*/) {}
  virtual void DoneSelect(int /*slot*/) {}
  // Draws the menu icon's lines on the slot's on-screen display.
  virtual void DrawMenuIcon(int /*slot*/, const std::vector<std::u32string>& /*lines*/) {}
  // The window has changed size: playfield, display rectangle, point size.
  virtual void WindowResized() {}
};

}  // namespace ambrel::keymap

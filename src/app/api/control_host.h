// What the control routes ask of the running program, one call per thing
// a route does to the selected slot, the window or the process. The
// program plays it over its slot host, window and settings; tests over
// plain fields. Calls come from the server's handler threads: none may
// touch the window (that goes through the window request queue).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::api {

using Bytes = std::vector<std::uint8_t>;

struct LaunchRequest {
  std::string WorkingDir;
  std::vector<std::string> Disks;
  std::string Pakfile, SmartPort, RunFile, RunCommand, Dialect;
};

class ControlHost {
 public:
  virtual ~ControlHost() = default;

  // Slots: the selected one (0 to 9) and a new choice (valid already).
  virtual int SelectedSlot() = 0;
  virtual void SelectSlot(int slot) = 0;

  // The window, through its own cells and the frame loop.
  virtual bool Windowed() = 0;
  virtual bool Focused() = 0;
  // The PNG of the next frame the window draws, or why there is none.
  virtual Result<Bytes> CaptureFrame() = 0;
  // Closes as the user's close does (machines stopped, disks written back),
  // then the process ends with status 0.
  virtual void Quit() = 0;

  // The slot's machine. Each returns an error when the slot has none yet.
  virtual Error StopWorld(int slot, bool stop) = 0;  // stop or resume, then one video sync
  virtual Error TogglePause(int slot) = 0;
  virtual Error Reboot(int slot) = 0;
  virtual Error SwitchDialect(int slot, const std::string& dialect) = 0;  // "fp", "int", "logo"
  virtual Error CameraReset(int slot) = 0;
  virtual Result<std::uint64_t> ReadMemory(int slot, int address) = 0;
  virtual Error WriteMemory(int slot, int address, std::uint64_t value) = 0;
  // The first active text layer, rows joined by CR LF; empty without one.
  virtual Result<std::string> TextScreen(int slot) = 0;
  virtual Error Paste(int slot, const std::u32string& text) = 0;
  virtual Error ShowOSD(int slot, const std::string& text) = 0;

  // Slot registers and cells (no machine needed).
  virtual void RaiseCatalog(int slot) = 0;
  // False when the help interrupt is already raised or a full-screen tool
  // owns the screen.
  virtual bool RaiseHelp(int slot) = 0;
  virtual void MetaKey(int slot, int first, int second) = 0;
  virtual std::string Profile(int slot) = 0;
  virtual void SetProfile(int slot, const std::string& name) = 0;
  virtual Error AttachDebugger(int slot) = 0;
  virtual void Launch(int slot, const LaunchRequest& r) = 0;
  virtual Error SaveFreeze(int slot, const std::string& hostPath) = 0;
  virtual Error RestoreFreeze(int slot, Bytes image) = 0;

  // Sound and speed: master (slot -1) or the slot's speaker volume, 0 to 1;
  // the slot's CPU warp.
  virtual double Volume(int slot) = 0;
  virtual void SetVolume(int slot, double v) = 0;
  virtual Result<double> Warp(int slot) = 0;
  virtual Error SetWarp(int slot, double warp) = 0;
};

}  // namespace ambrel::api

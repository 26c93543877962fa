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

namespace ambrel::controlapi {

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
  // A profile that does not load is refused (its name and the known ones
  // in the message) and the slot keeps the one it has.
  virtual Error SetProfile(int slot, const std::string& name) = 0;
  virtual Error AttachDebugger(int slot) = 0;
  virtual void Launch(int slot, const LaunchRequest& r) = 0;
  virtual Error SaveFreeze(int slot, const std::string& hostPath) = 0;
  virtual Error RestoreFreeze(int slot, Bytes image) = 0;

  // Disks: drives 0 and 1 are the Disk II's (numbers taken modulo 2 by the
  // card), 2 the SmartPort's. Sent to the slot's cards on its service bus.
  virtual void DiskInsert(int slot, int drive, const std::string& filename) = 0;  // "" ejects
  virtual void DiskEject(int slot, int drive) = 0;
  virtual void DiskBlank(int slot, int drive, const std::string& name) = 0;
  virtual void DiskSwap(int slot) = 0;
  // Toggles first when asked; then whether the drive is write-protected.
  virtual Result<bool> DiskWriteProtect(int slot, int drive, bool toggle) = 0;
  virtual std::string Disk0Path(int slot) = 0;
  // The slot no longer counts as running a pak.
  virtual void ForgetPak(int slot) = 0;

  // The recorder: "play", "rewind", "resume", "stop-recording",
  // "start-file-recording", "start-live-recording"; the state is 2 while
  // recording to a file, 1 in memory, else 0.
  virtual Error Recorder(int slot, const std::string& action) = 0;
  virtual Result<int> RecordingState(int slot) = 0;

  // The settings bridge: a setting's value by path ("" when unknown), and
  // a change, persisted in the default settings on request (a failed save
  // is the error; an unknown path changes nothing and is no error).
  virtual std::string GetSetting(int slot, const std::string& path) = 0;
  virtual Error SetSetting(int slot, const std::string& path, const std::string& value, bool persist) = 0;

  // Sound and speed: master (slot -1) or the slot's speaker volume, 0 to 1;
  // the slot's CPU warp.
  virtual double Volume(int slot) = 0;
  virtual void SetVolume(int slot, double v) = 0;
  virtual Result<double> Warp(int slot) = 0;
  virtual Error SetWarp(int slot, double warp) = 0;
};

}  // namespace ambrel::controlapi

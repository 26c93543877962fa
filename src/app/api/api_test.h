// A control host of plain fields, for the control API's tests and
// benchmarks: what the routes did to it can be read back.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/api/control_host.h"

namespace ambrel::controlapi {

// Most calls ignore the slot number and keep just the last argument, so slots share that state;
// only stopped, memory and volume are keyed by slot. Nothing is locked, so a test must not touch
// the fields while another thread may still be calling in.
class FakeHost final : public ControlHost {
 public:
  int SelectedSlot() override { return slot; }
  void SelectSlot(int s) override { slot = s; }
  bool Windowed() override { return windowed; }
  bool Focused() override { return focused; }
  // Resetting `frame` selects the failure. Otherwise each call returns a copy, so repeated
  // captures give the same bytes.
  Result<Bytes> CaptureFrame() override {
    if (!frame) return Error("no frame was drawn in time");
    return *frame;
  }
  void Quit() override { quit = true; }
  Error StopWorld(int s, bool stop) override {
    stopped[s] = stop;
    return {};
  }
  Error TogglePause(int s) override {
    // A slot not seen before starts as false in the map, so its first toggle stores true.
    stopped[s] = !stopped[s];
    return {};
  }
  Error Reboot(int) override { return {}; }
  Error SwitchDialect(int, const std::string& d) override {
    dialect = d;
    return {};
  }
  Error CameraReset(int) override { return {}; }
  // The one call that looks at `machine`; the others succeed without it. An address never written
  // reads as 0, and the read itself adds that entry to the map.
  Result<std::uint64_t> ReadMemory(int s, int address) override {
    if (!machine) return Error("slot has no machine yet");
    return memory[{s, address}];
  }
  Error WriteMemory(int s, int address, std::uint64_t v) override {
    // The full 64-bit value is kept, not cut to a byte.
    memory[{s, address}] = v;
    return {};
  }
  Result<std::string> TextScreen(int) override { return std::string("]\r\n42"); }
  Error Paste(int, const std::u32string& text) override {
    pasted = text;
    return {};
  }
  Error ShowOSD(int, const std::string& text) override {
    osd = text;
    return {};
  }
  void RaiseCatalog(int) override {}
  bool RaiseHelp(int) override { return true; }
  void MetaKey(int, int a, int b) override { meta = {a, b}; }
  std::string Profile(int) override { return profile; }
  Error SetProfile(int, const std::string& p) override {
    // Exactly this name is refused, and the old profile stays. Any other is accepted unchecked:
    // "apple2-plus" is stored as "apple2-plus.yaml".
    if (p == "nonexistent") return Error("unknown profile \"nonexistent\"; the known profiles are apple2e-en, apple2-plus");
    profile = p + ".yaml";
    return {};
  }
  Error AttachDebugger(int) override { return {}; }
  void Launch(int, const LaunchRequest& r) override { launched = r; }
  Error SaveFreeze(int, const std::string& path) override {
    saved = path;
    return {};
  }
  Error RestoreFreeze(int, Bytes image) override {
    restored = std::move(image);
    return {};
  }
  void DiskInsert(int, int drive, const std::string& name) override {
    // The disk calls and ForgetPak share this log, so it also shows their order. Inserting "b.dsk"
    // in drive 1 adds "insert 1 b.dsk" and leaves `disk0` alone.
    disks.push_back("insert " + std::to_string(drive) + " " + name);
  }
  void DiskEject(int, int drive) override {
    disks.push_back("eject " + std::to_string(drive));
    if (drive == 0) disk0.clear();
  }
  void DiskBlank(int, int drive, const std::string& name) override {
    // Only the first 21 characters of the name are logged; shorter names appear whole.
    disks.push_back("blank " + std::to_string(drive) + " " + name.substr(0, 21));
  }
  void DiskSwap(int) override { disks.push_back("swap"); }
  Result<bool> DiskWriteProtect(int, int drive, bool toggle) override {
    if (toggle) wp[drive] = !wp[drive];
    return wp[drive];
  }
  std::string Disk0Path(int) override { return disk0; }
  void ForgetPak(int) override { disks.push_back("forget pak"); }
  Error Recorder(int, const std::string& action) override {
    recorder = action;
    return {};
  }
  // Fixed at the file-recording state, whatever action Recorder was given.
  Result<int> RecordingState(int) override { return 2; }
  std::string GetSetting(int, const std::string& path) override { return settingsStore[path]; }
  Error SetSetting(int, const std::string& path, const std::string& value, bool persist) override {
    // Fails before storing, so the earlier value survives; without `persist` the same path is
    // stored normally.
    if (persist && path == "broken") return Error("cannot write settings");
    settingsStore[path] = value;
    return {};
  }
  double Volume(int s) override { return volume[s]; }
  void SetVolume(int s, double v) override { volume[s] = v; }
  Result<double> Warp(int) override { return warp; }
  Error SetWarp(int, double w) override {
    warp = w;
    return {};
  }

  int slot = 0;
  bool windowed = true, focused = true, quit = false, machine = true;
  std::optional<Bytes> frame = Bytes{0x89, 'P', 'N', 'G'};
  std::map<int, bool> stopped;
  std::map<std::pair<int, int>, std::uint64_t> memory;
  std::map<int, double> volume;
  std::string dialect, osd, profile = "apple2e-en.yaml", saved;
  std::u32string pasted;
  std::pair<int, int> meta;
  // Stays empty until Launch is called, which tells no launch from one with blank fields.
  std::optional<LaunchRequest> launched;
  Bytes restored;
  double warp = 1;
  std::vector<std::string> disks;
  std::string disk0 = "/local/a.dsk", recorder;
  std::map<int, bool> wp;
  std::map<std::string, std::string> settingsStore;
};

}  // namespace ambrel::controlapi

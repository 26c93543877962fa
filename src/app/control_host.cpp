/*
 * Carries out the control server's requests on the running program. Request threads call the
 * ProgramControl host, which reaches a slot's machine through its roles, often by handing work to
 * OnSlot, and the drives through RequestSlotDrives. What must be done to the window is put in a
 * queue instead; the render thread drains it in DrainWindowRequests, then publishes the window's
 * focus and windowed state in two atomics that the request threads read back. StartProgramControl
 * creates the host on its first call and keeps the server for the life of the process.
 */
#include "app/control_host.h"

#include <GLFW/glfw3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/api/api.h"
#include "app/apisettings/apisettings.h"
#include "app/frame/framedriver.h"
#include "app/keymap/input_state.h"
#include "app/keymap/keyhandler.h"
#include "app/keymap/pointer_input.h"
#include "app/window_hosts.h"
#include "bus/bus.h"
#include "clientperipherals/soundpod.h"
#include "core/memory/control_view.h"
#include "core/memory/input_view.h"
#include "core/settings/render_switches.h"
#include "core/hardware/apple2/diskii.h"
#include "core/hardware/machinespec.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/cpu/mos6502/registry.h"
#include "core/host_cells.h"
#include "core/interfaces/role_set.h"
#include "core/interpreter/between_steps.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/memorymap.h"
#include "core/producer.h"
#include "core/settings/diskpaths.h"
#include "core/settings/settings.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/types/layerspec.h"
#include "core/types/textbuffer.h"
#include "debugger/process.h"
#include "fmt/console.h"
#include "freeze/freezestate.h"
#include "host/http/server.h"
#include "pannory/window.h"
#include "runestring/runestring.h"
#include "ui/machines.h"
#include "utils/text.h"

namespace ambrel::app {

namespace {

// What the render thread last saw of the window, for the request threads.
std::atomic<bool> windowFocused{true}, windowWindowed{true};

bool Valid(int slot) { return slot >= 0 && slot < 10; }

// The render thread's side of the window request queue: the window's own
// handlers, called as the window system would call them.
class ProgramWindowActions final : public controlapi::WindowActions {
 public:
  explicit ProgramWindowActions(WindowParts& p) : p_(p) {}

  // A request whose part of the window is still null is dropped without an answer, as in the other
  // actions here.
  void MoveAndResize(const controlapi::SetWindowRequest& r) override {
    if (p_.window == nullptr) return;
    glfwSetWindowPos(p_.window->Handle(), static_cast<int>(r.X), static_cast<int>(r.Y));
    glfwSetWindowSize(p_.window->Handle(), static_cast<int>(r.W), static_cast<int>(r.H));
  }
  void Key(const controlapi::KeyRequest& r) override {
    if (p_.keys == nullptr) return;
    p_.keys->QueueKeyRequest({static_cast<std::int32_t>(r.Key), static_cast<int>(r.ScanCode),
                              static_cast<int>(r.Action), static_cast<int>(r.Modifiers)});
  }
  void PointerMove(const controlapi::MouseMove& m) override {
    if (p_.pointer != nullptr) p_.pointer->OnMouseMoveEvent(m.X, m.Y);
  }
  void PointerButton(const controlapi::MouseEventData& b) override {
    if (p_.pointer != nullptr) p_.pointer->OnMouseButtonEvent(b.Button, b.Action, 0);
  }
  void Snapshot() override {
    if (p_.driver != nullptr) p_.driver->snapRequest = true;
  }
  void Show(bool visible) override {
    if (p_.window == nullptr) return;
    if (visible) {
      glfwShowWindow(p_.window->Handle());
    } else {
      glfwHideWindow(p_.window->Handle());
    }
  }
  // The render thread's half of SelectSlot: by now the request thread has stored the slot and
  // asked the producer for its machine.
  void FocusSlot(int slot) override {
    if (p_.state != nullptr) p_.state->Focus(slot);
    if (p_.input != nullptr) p_.input->SetMixerSlot(slot);
  }
  void SetFullScreen(bool on) override {
    if (p_.window == nullptr) return;
    // Compared first so that asking for the state the window already has does not switch it again;
    // the focus is still requested when full screen is asked for.
    if (on != p_.window->IsFullScreen()) p_.window->SetFullscreen(on);
    if (on) glfwFocusWindow(p_.window->Handle());
  }

 private:
  WindowParts& p_;
};

// The settings of the window's side: the render thread's cells, the input
// state's and the pointer's switches, and the mixer's mute.
class ProgramWindowSettings final : public apisettings::WindowSettings {
 public:
  explicit ProgramWindowSettings(WindowParts& p) : p_(p) {}

  // A missing part reads as false, and the return after the switch covers a value outside the
  // enumerators.
  bool Get(Switch s) override {
    switch (s) {
      case kWindowed:
        return windowWindowed.load();
      case kMuted: {
        clientperipherals::SoundPod* pod = p_.sound ? p_.sound() : nullptr;
        return pod != nullptr && pod->Mixer().IsMuted();
      }
      case kMouseMoveCamera:
        return p_.state != nullptr && p_.state->MouseMoveCamera;
      case kMouseMoveCameraAlternate:
        return p_.state != nullptr && p_.state->MouseMoveCameraAlternate;
      case kSuppressMenu:
        return p_.pointerSettings != nullptr && p_.pointerSettings->SuppressMenu;
    }
    return false;
  }
  void Set(Switch s, bool on) override {
    switch (s) {
      case kWindowed: {
        // Read back at once; the render thread switches the window at its
        // next frame.
        windowWindowed = on;
        // Stored here too, because the menu and the hot key change this same setting and
        // DrainWindowRequests compares the window with it.
        settings::Windowed = on;
        controlapi::SyncWindowRequest r;
        r.FullScreen = !on;
        controlapi::WindowRequests().Put(std::move(r));
        return;
      }
      case kMuted:
        if (clientperipherals::SoundPod* pod = p_.sound ? p_.sound() : nullptr) pod->Mixer().SetMute(on);
        return;
      case kMouseMoveCamera:
        if (p_.state != nullptr) p_.state->MouseMoveCamera = on;
        return;
      case kMouseMoveCameraAlternate:
        if (p_.state != nullptr) p_.state->MouseMoveCameraAlternate = on;
        return;
      case kSuppressMenu:
        if (p_.pointerSettings != nullptr) p_.pointerSettings->SuppressMenu = on;
        return;
    }
  }
  std::string VideoMode(int slot) override {
    return p_.input != nullptr ? keymap::GetVideoMode(p_.input->GraphicsLayers(slot)) : "NONE";
  }

 private:
  WindowParts& p_;
};

// Holds the window parts and the memory map by reference, so both must outlive it, and
// StartProgramControl never frees it. Methods that take a raw role pointer keep the SlotRoles it
// came from in a local for as long as they use it.
class ProgramControl final : public controlapi::ControlHost {
 public:
  ProgramControl(WindowParts& parts, memory::MemoryMap& mm, std::function<void()> close)
      : p_(parts), mm_(mm), close_(std::move(close)), window_(parts) {}

  int SelectedSlot() override { return settings::SelectedSlot.load(); }
  void SelectSlot(int slot) override {
    // Building the slot's machine takes a while: here, not on the render
    // thread, which then points the keyboard, cameras and sound at it.
    if (core::Producer* p = p_.Producer()) p->Select(slot);
    // Set before the focus request is queued, so the slot is already the selected one when the
    // render thread acts on the request.
    settings::SelectedSlot = slot;
    controlapi::SyncWindowRequest focus;
    focus.Focus = slot;
    controlapi::WindowRequests().Put(std::move(focus));
  }

  bool Windowed() override { return windowWindowed.load(); }
  bool Focused() override { return windowFocused.load(); }
  Result<controlapi::Bytes> CaptureFrame() override {
    if (p_.driver == nullptr) return Error("the window is not open yet");
    return p_.driver->screenshots.Take(std::chrono::seconds(5));
  }
  void Quit() override { close_(); }

  Error StopWorld(int slot, bool stop) override {
    return OnSlot<interfaces::Pacing>(p_, slot, [stop](interfaces::Pacing& world) {
      if (stop) {
        world.StopTheWorld();
      } else {
        world.ResumeTheWorld();
      }
      bus::Sync();
      return Error();
    });
  }
  Error TogglePause(int slot) override {
    // Used only to find out whether there is a machine; for a slot still being built this can wait
    // up to ten seconds.
    if (!Interpreter(slot)) return NoMachine(slot);
    p_.input->TogglePause(slot);
    return {};
  }
  Error Reboot(int slot) override {
    core::Producer* p = p_.Producer();
    if (p == nullptr) return NoMachine(slot);
    p->RestartSlot(slot);
    return {};
  }
  Error SwitchDialect(int slot, const std::string& dialect) override {
    core::Producer* p = p_.Producer();
    const bool built = p != nullptr && Valid(slot) && p->Machine(slot) != nullptr;
    // Read before the switch is asked for: taken afterwards, it could already include the rebuild,
    // and the loop below would wait ten seconds for a change that had passed.
    const int before = built ? p->Builds(slot) : 0;
    if (Error e = OnSlot<interfaces::Display>(p_, slot, [&](const interfaces::Display& d) {
          apple2helpers::SwitchToDialect(d, dialect);
          return Error();
        }))
      return e;
    // The reboot service rebuilds the slot up to half a second later, and
    // the new machine sets the slot's registers afresh from its state: the
    // answer waits for the whole build, so that what the caller sets next
    // is not undone.
    if (!built) return {};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Any change ends the wait: from a count of 3, the first reading of 4 does. The count is
    // polled every 10 ms, and after ten seconds the caller gets an error.
    while (p->Builds(slot) == before) {
      if (std::chrono::steady_clock::now() > end) return Error("slot " + std::to_string(slot) + " did not restart");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }
  Error CameraReset(int slot) override {
    if (p_.driver == nullptr || slot != SelectedSlot()) return {};
    p_.driver->cameraResetRequest = true;
    return {};
  }
  Result<std::uint64_t> ReadMemory(int slot, int address) override {
    // Kept in a local because the pointer from Get reaches into the slot through it. Without a
    // machine it is empty and the null test below answers.
    const interfaces::SlotRoles held = Interpreter(slot);
    auto* memory = held.Get<interfaces::SlotDisplay>();
    if (memory == nullptr) return NoMachine(slot);
    return memory->GetMemory(address);
  }
  Error WriteMemory(int slot, int address, std::uint64_t value) override {
    return OnSlot<interfaces::SlotDisplay>(p_, slot, [&](interfaces::SlotDisplay& memory) {
      memory.SetMemory(address, value);
      return Error();
    });
  }
  Result<std::string> TextScreen(int slot) override {
    const interfaces::SlotRoles held = Interpreter(slot);
    const auto display = held.Take<interfaces::Display>();
    if (!display) return NoMachine(slot);
    types::LayerSpecMapped* l = apple2helpers::GetSelectedHUD(*display);
    if (l == nullptr || !l->Control) return std::string();
    std::string out;
    for (std::string row : l->Control->GetStrings()) {
      while (!row.empty() && (row.back() == '\n' || row.back() == ' ')) row.pop_back();
      // Rows left blank after trimming are skipped, so rows "A", "" and "B" come out as "A", a
      // line break and "B", and positions on the screen cannot be told from the text.
      if (row.empty()) continue;
      if (!out.empty()) out += "\r\n";
      out += row;
    }
    return out;
  }
  Error Paste(int slot, const std::u32string& text) override {
    return OnSlot<interfaces::TextInput>(p_, slot, [&](interfaces::TextInput& in) {
      runestring::RuneString runes;
      for (char32_t c : text) runes.Runes.push_back(static_cast<std::int32_t>(c));
      in.SetPasteBuffer(runes);
      return Error();
    });
  }
  Error ShowOSD(int slot, const std::string& text) override {
    return OnSlot<interfaces::Display>(p_, slot, [&](const interfaces::Display& d) {
      apple2helpers::OSDShow(d, text);
      return Error();
    });
  }

  void RaiseCatalog(int slot) override { memory::ControlView(mm_).IntSetSlotInterrupt(slot, 1); }
  bool RaiseHelp(int slot) override {
    // A help request still pending, or a slot with meta mode disabled, refuses the new one:
    // nothing is raised and the caller gets false.
    if (memory::ControlView(mm_).IntGetHelpInterrupt(slot) ||
        interpreter::DisableMetaMode[slot].load())
      return false;
    memory::ControlView(mm_).IntSetHelpInterrupt(slot, 1);
    return true;
  }
  void MetaKey(int slot, int first, int second) override {
    memory::InputView(mm_).MetaKeySet(slot, static_cast<memory::Word>(first),
                                      static_cast<memory::Word>(second));
  }
  std::string Profile(int slot) override { return settings::SlotMachineProfile[slot].Get(); }
  Error SetProfile(int slot, const std::string& name) override {
    // A profile that does not load would leave the slot without a machine
    // at its next restart: refused, and the slot keeps its own.
    hardware::MachineSpec spec;
    // The name comes without its extension. The loaded spec serves as the check and later supplies
    // the diskless-boot flag.
    if (Error e = hardware::LoadSpec(name + ".yaml", spec)) {
      // The list drops the five characters of ".yaml", since a name taken from it gets the
      // extension added again on the next call.
      std::vector<std::string> known;
      for (const ui::MachineInfo& m : ui::GetMachineList())
        known.push_back(m.Filename.ends_with(".yaml") ? m.Filename.substr(0, m.Filename.size() - 5) : m.Filename);
      return Error("unknown profile \"" + name + "\"; the known profiles are " + utils::Join(known, ", "));
    }
    const auto s = static_cast<std::size_t>(slot);
    settings::SlotMachineProfile[s].Set(name + ".yaml");
    settings::AllowDisklessBoot[s] = false;
    // A pak waiting to boot would bring its own machine: it is dropped,
    // with the disks it put into the drives.
    if (!core::PendingPakPath.Get().empty()) {
      core::PendingPakPath.Set("");
      settings::Disk0Path[s].Set("");
      settings::Disk1Path[s].Set("");
      settings::SmartPortPath[s].Set("");
    }
    settings::DiskII13Sector[s] = false;
    // The profile says whether the slot may boot without a disk.
    settings::AllowDisklessBoot[s] = spec.AllowDisklessBoot;
    // The slot restarts in place with the new profile, which reads it.
    memory::ControlView(mm_).IntSetSlotRestart(slot, 1);
    // Success means the restart has been raised, not that the new machine is running;
    // SwitchDialect is the call that waits.
    return {};
  }
  Error AttachDebugger(int slot) override {
    settings::DebuggerEnabled = true;
    if (debugger::ProcessDebugger() == nullptr) return Error("the debugger is not running");
    return debugger::OpenPage(slot);
  }
  void Launch(int slot, const controlapi::LaunchRequest& r) override {
    settings::VMLauncherConfig c;
    c.WorkingDir = r.WorkingDir;
    c.Disks = r.Disks;
    c.Pakfile = r.Pakfile;
    c.SmartPort = r.SmartPort;
    c.RunFile = r.RunFile;
    c.RunCommand = r.RunCommand;
    c.Dialect = r.Dialect;
    // Stored before the reboot is asked for, so the slot cannot restart without it being there.
    settings::PendingLaunch[slot].Set(c);
    if (core::Producer* p = p_.Producer()) p->RebootLater(slot);
  }
  Error SaveFreeze(int slot, const std::string& hostPath) override {
    return OnSlot<interfaces::Snapshot>(p_, slot, [&](const interfaces::Snapshot& s) {
      return freeze::NewFreezeState(s, false).SaveToFile(hostPath);
    });
  }
  Error RestoreFreeze(int slot, controlapi::Bytes image) override {
    // Stored before the restart is raised, so the restart cannot run ahead of the image. The bytes
    // are not checked here, and success says only that the restart was requested.
    core::PendingFreezeBytes[static_cast<std::size_t>(slot)].Set(std::move(image));
    memory::ControlView(mm_).IntSetSlotRestart(slot, 1);
    return {};
  }

  void DiskInsert(int slot, int drive, const std::string& filename) override {
    using namespace servicebus;
    // Drive 2 stands for the SmartPort and other numbers go to the Disk II. An empty filename
    // means eject: drive 2 with "" sends SmartPortEject, drive 0 with "a.dsk" sends
    // DiskIIInsertFilename with that pair.
    if (drive == 2) {
      if (filename.empty()) {
        RequestSlotDrives(p_, slot, SmartPortEject, 0);
      } else {
        RequestSlotDrives(p_, slot, SmartPortInsertFilename, DiskTargetString{2, filename});
      }
    } else if (filename.empty()) {
      RequestSlotDrives(p_, slot, DiskIIEject, drive);
    } else {
      RequestSlotDrives(p_, slot, DiskIIInsertFilename, DiskTargetString{drive, filename});
    }
  }
  void DiskEject(int slot, int drive) override {
    if (drive == 2) {
      RequestSlotDrives(p_, slot, servicebus::SmartPortEject, 0);
    } else {
      RequestSlotDrives(p_, slot, servicebus::DiskIIEject, drive);
    }
  }
  void DiskBlank(int slot, int drive, const std::string& name) override {
    RequestSlotDrives(p_, slot, servicebus::DiskIIInsertBlank, servicebus::DiskTargetString{drive, name});
  }
  void DiskSwap(int slot) override { RequestSlotDrives(p_, slot, servicebus::DiskIISwap, std::string()); }
  Result<bool> DiskWriteProtect(int slot, int drive, bool toggle) override {
    if (!servicebus::HasReceiver(slot, servicebus::DiskIIQueryWriteProtect))
      return Error(fmt::Sprintf("slot %d has no Disk II drives", slot + 1));
    // The toggle goes through the slot's loop and is waited for, so the query after it normally
    // reads the new state. Should the wait give up, the answer can still be the old one.
    if (toggle) RequestSlotDrives(p_, slot, servicebus::DiskIIToggleWriteProtect, drive);
    const auto answers = servicebus::SendServiceBusMessage(slot, servicebus::DiskIIQueryWriteProtect, drive).first;
    if (answers.empty()) return Error(fmt::Sprintf("slot %d has no Disk II drives", slot + 1));
    // This form of any_cast gives null for a payload of another type instead of throwing, and the
    // answer is then false.
    const bool* wp = std::any_cast<bool>(&answers.front().Payload);
    return wp != nullptr && *wp;
  }
  std::string Disk0Path(int slot) override { return settings::Disk0Path[static_cast<std::size_t>(slot)].Get(); }
  // One pending pak serves the whole program, so the slot is ignored.
  void ForgetPak(int) override { core::PendingPakPath.Set(""); }

  Error Recorder(int slot, const std::string& action) override {
    return OnSlot<interfaces::RecordingControl>(p_, slot, [&](interfaces::RecordingControl& rec) {
      if (action == "play") {
        rec.ForwardVideo();
      } else if (action == "rewind") {
        rec.BackVideo();
      } else if (action == "resume") {
        // Sent only while a recording is being played; otherwise, as for an unknown action,
        // nothing happens and the call succeeds.
        if (rec.IsPlayingVideo()) servicebus::InjectServiceBusMessage(slot, servicebus::PlayerPlay, std::string());
      } else if (action == "stop-recording") {
        rec.StopRecording();
      } else if (action == "start-file-recording") {
        // A running recording is ended first because the next call is a toggle.
        rec.StopRecording();
        rec.RecordToggle(false);
      } else if (action == "start-live-recording") {
        rec.StartRecording("", false);
      }
      return Error();
    });
  }
  Result<int> RecordingState(int slot) override {
    const interfaces::SlotRoles held = Interpreter(slot);
    auto* rec = held.Get<interfaces::RecordingControl>();
    if (rec == nullptr) return NoMachine(slot);
    // Tested first, so a disc recording answers 2 even if the general test holds as well; 1 is any
    // other recording and 0 is none.
    if (rec->IsRecordingDiscVideo()) return 2;
    return rec->IsRecordingVideo() ? 1 : 0;
  }

  std::string GetSetting(int slot, const std::string& path) override {
    // The target built from this holds a raw processor pointer, so the roles must last until
    // GetConfig returns. Without a machine that pointer is null and the call is still made.
    const interfaces::SlotRoles held = Interpreter(slot);
    return apisettings::GetConfig(SettingsTarget(slot, held), path).text;
  }
  Error SetSetting(int slot, const std::string& path, const std::string& value, bool persist) override {
    const interfaces::SlotRoles held = Interpreter(slot);
    auto r = apisettings::SetConfig(SettingsTarget(slot, held), path, value, persist);
    return r ? Error() : r.error();
  }

  double Volume(int slot) override {
    // A negative slot stands for the master volume, here and in SetVolume.
    return slot < 0 ? settings::MasterVolume.load() : settings::SpeakerVolume[slot].load();
  }
  void SetVolume(int slot, double v) override {
    if (slot < 0) {
      settings::MasterVolume = v;
    } else {
      settings::SpeakerVolume[slot] = v;
    }
  }
  Result<double> Warp(int slot) override {
    const interfaces::SlotRoles held = Interpreter(slot);
    auto* host = held.Get<interfaces::ProcessorHost>();
    if (host == nullptr) return NoMachine(slot);
    // The shared pointer keeps the processor alive while its warp is read, even if the slot is
    // rebuilt meanwhile.
    const std::shared_ptr<mos6502::Core6502> c = mos6502::HeldCPU(host->GetMemIndex());
    if (c == nullptr) return NoMachine(slot);
    return c->Warp;
  }
  Error SetWarp(int slot, double warp) override {
    return OnSlot<interfaces::ProcessorHost>(p_, slot, [slot, warp](interfaces::ProcessorHost& host) {
      const std::shared_ptr<mos6502::Core6502> c = mos6502::HeldCPU(host.GetMemIndex());
      if (c == nullptr) return NoMachine(slot);
      c->SetWarpUser(warp);
      return Error();
    });
  }

 private:
  // The target reaches the slot through `held`, which the caller keeps.
  apisettings::Target SettingsTarget(int slot, const interfaces::SlotRoles& held) {
    return {slot, &mm_, held.Get<interfaces::ProcessorHost>(), &window_};
  }
  interfaces::SlotRoles Interpreter(int slot) { return SlotInterpreter(p_, slot); }

  WindowParts& p_;
  memory::MemoryMap& mm_;
  std::function<void()> close_;
  ProgramWindowSettings window_;
};

}  // namespace

Error NoMachine(int slot) { return Error(fmt::Sprintf("slot %d has no machine yet", slot + 1)); }

// Returns true only if the drives took the request in time. No machine, a failed wait or a refusal
// gives false, and of these only the failed wait prints a line.
bool RequestSlotDrives(WindowParts& parts, int slot, int kind, std::any payload) {
  const interfaces::SlotRoles roles = SlotInterpreter(parts, slot);
  if (!roles) return false;
  // The loop may take the work after the wait gave up: it owns what it uses.
  auto taken = std::make_shared<std::atomic<bool>>(false);
  auto carried = std::make_shared<std::any>(std::move(payload));
  if (Error e = interpreter::RunBetweenSteps(roles, [taken, carried, kind](interfaces::ProcessorHost& on) {
        taken->store(apple2::RequestDrives(on, kind, *carried));
        return Error();
      }))
    fmt::Printf("slot %d drives: %s\n", slot + 1, e.message());
  // After a wait that gave up, this is whatever is known now: the loop may still carry the request
  // out later, with false already returned.
  return taken->load();
}

// A slot outside 0 to 9 returns empty at once; otherwise this blocks until the slot has a machine,
// for up to ten seconds. On the render thread it would hold up the frames for that long.
interfaces::SlotRoles SlotInterpreter(WindowParts& parts, int slot) {
  if (!Valid(slot)) return nullptr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    // Asked for again on each round, since the producer itself may not exist yet.
    core::Producer* p = parts.Producer();
    if (interfaces::SlotRoles roles = p != nullptr ? p->GetInterpreter(slot) : nullptr) return roles;
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void ProgramFrameHost::DrainWindowRequests() {
  ProgramWindowActions actions(p_);
  controlapi::WindowRequests().Drain(actions);
  // The window follows the fullscreen setting that the menu, the hot key
  // and the presentation states change; first the setting takes the
  // window's state as the command line made it.
  if (p_.window != nullptr) {
    // Holds -1 before the first pass, then 0 for full screen and 1 for windowed: the last setting
    // carried out, so the window is touched only when the setting changes.
    static int applied = -1;
    if (applied < 0) settings::Windowed = !p_.window->IsFullScreen();
    const bool windowed = settings::Windowed.load();
    if (applied != static_cast<int>(windowed)) {
      applied = windowed ? 1 : 0;
      // Equal values mean the two disagree. Started in full screen, the first pass sets the
      // setting to false and changes nothing; when the menu later sets it to true, both are true
      // and SetFullscreen(false) runs.
      if (p_.window->IsFullScreen() == windowed) p_.window->SetFullscreen(!windowed);
    }
  }
  // Published after the requests ran, so a switch just asked for is not
  // read back as it was.
  if (p_.window != nullptr) {
    // The request threads read these copies because GLFW's window calls belong to the main thread.
    windowFocused = p_.window->HasFocus();
    windowWindowed = !p_.window->IsFullScreen();
  }
}

Error StartProgramControl(WindowParts& parts, memory::MemoryMap& mm, const std::string& listenAddress, int port,
                          const std::string& assemblerService, std::function<void()> close) {
  // Kept for the life of the process: the server's handlers hold the host.
  static ProgramControl* host = nullptr;
  static std::unique_ptr<http::Server> server;
  if (server) return Error("the control server is already running");
  // Made once. If starting the server fails, a later call tries again with this same host, so the
  // parts, memory map and close function of the first call stay in use.
  if (host == nullptr) host = new ProgramControl(parts, mm, std::move(close));
  controlapi::ControlOptions o;
  o.listenAddress = listenAddress;
  o.port = port;
  o.assemblerService = assemblerService;
  auto started = controlapi::StartControlServer(*host, o);
  if (!started) return started.error();
  server = std::move(*started);
  return {};
}

}  // namespace ambrel::app

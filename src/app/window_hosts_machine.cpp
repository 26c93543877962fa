// The machine side of the program's input host: the slots' on-screen
// displays, the mixer and the host's tones, pause, reset and speed of a
// slot's processor, freeze saves, fonts and pastes.
//
// Threads: every method runs on the main thread, sometimes inside the
// frame and so under the bus sync. What must run on a machine's own loop
// (the speed, the disk swap), takes long (a freeze save) or comes later (hiding the
// volume bar) is handed to the process's timer task, for the machine the
// slot had when it was asked.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

#include "app/audio_bridges.h"
#include "app/frame/framedriver.h"
#include "app/window_hosts.h"
#include "bus/bus.h"
#include "clientperipherals/soundpod.h"
#include "core/hardware/apple2/diskii.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/mos6502/registry.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/control/pak.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/interfaces/role_set.h"
#include "core/interpreter/between_steps.h"
#include "core/interpreter/runtime_cells.h"
#include "core/interpreter/vm.h"
#include "core/machine.h"
#include "core/producer.h"
#include "files/freenames.h"
#include "files/hostpaths.h"
#include "files/userfolders.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "freeze/freezestate.h"
#include "presentation/slotstate/timer.h"
#include "runestring/runestring.h"

namespace ambrel::app {

namespace {

// The slot's machine, or none: a key never builds a machine on the main
// thread.
std::shared_ptr<interpreter::VM> SlotMachine(const WindowParts& p, int slot) {
  core::Producer* prod = p.Producer();
  return prod != nullptr ? prod->Machine(slot) : nullptr;
}

// The roles of the slot's current (innermost) interpreter, or none.
interfaces::SlotRoles SlotInterpreter(const WindowParts& p, int slot) {
  return interpreter::HeldRoles(SlotMachine(p, slot));
}

// The display helpers stop their caller when the slot's profile has no
// on-screen display layer; on the main thread that would end the program.
template <class F>
void OnDisplay(const interfaces::SlotRoles& slot, F&& show) {
  const auto display = slot.Take<interfaces::Display>();
  if (!display) return;
  try {
    show(*display);
  } catch (const Failure& f) {
    fmt::Printf("slot %d: %s\n", display->As<interfaces::ProcessorHost>().GetMemIndex(), f.what());
  }
}

// Work for the timer task on the machine the slot has now; a machine gone
// by the time the work is due is left alone.
void Later(const WindowParts& p, int slot, std::chrono::milliseconds delay,
           std::function<void(interpreter::VM&)> work) {
  std::weak_ptr<interpreter::VM> machine = SlotMachine(p, slot);
  slotstate::ProcessTimer().After(delay, [machine, work = std::move(work)] {
    if (auto vm = machine.lock()) work(*vm);
  });
}

clientperipherals::SoundPod* Pod(const WindowParts& p) { return p.sound ? p.sound() : nullptr; }

std::string AudioFolder() {
  const char* home = std::getenv("HOME");
  const std::string folder = std::string(home != nullptr ? home : "") + "/Documents/Ambrel/MyAudio";
  (void)files::MkdirAll(folder, 0755);
  return folder;
}

}  // namespace

void ProgramInputHost::OSDShow(int slot, const std::string& text) {
  OnDisplay(SlotInterpreter(p_, slot), [&](const interfaces::Display& d) { apple2helpers::OSDShow(d, text); });
}

void ProgramInputHost::OSDShowProgress(int slot, const std::string& text, double value) {
  OnDisplay(SlotInterpreter(p_, slot),
            [&](const interfaces::Display& d) { apple2helpers::OSDShowProgress(d, text, value); });
}

void ProgramInputHost::OSDPanel(int slot, bool on) {
  OnDisplay(SlotInterpreter(p_, slot), [&](const interfaces::Display& d) { apple2helpers::OSDPanel(d, on); });
}

void ProgramInputHost::HideOSDLater(int slot, int ms) {
  Later(p_, slot, std::chrono::milliseconds(ms), [](interpreter::VM& vm) {
    OnDisplay(vm.GetInterpreter(), [](const interfaces::Display& d) { apple2helpers::OSDPanel(d, false); });
  });
}

void ProgramInputHost::MakeTone(int hz, int ms) {
  if (auto* pod = Pod(p_)) pod->MakeTone(hz, ms);
}

// The slot heard: the speaker bridge's audio slot and the mixer's.
void ProgramInputHost::SetMixerSlot(int slot) {
  if (slot < 0 || slot > 9) return;
  AudioSlot = slot;
  if (auto* pod = Pod(p_)) pod->Mixer().SlotSelect = slot;
}

void ProgramInputHost::TogglePause(int slot) {
  const interfaces::SlotRoles roles = SlotInterpreter(p_, slot);
  auto* world = roles.Get<interfaces::Pacing>();
  if (world == nullptr) return;
  if (world->IsWaitingForWorld()) {
    world->ResumeTheWorld();
  } else {
    world->StopTheWorld();
  }
  bus::Sync();
}

// Only the core's atomic switches are set here; the core takes the reset
// line (vector, pacing) at its next instruction.
void ProgramInputHost::ResetCPU(int slot) {
  const interfaces::SlotRoles roles = SlotInterpreter(p_, slot);
  // Held: the key comes on the main thread, and a rebuild may drop the
  // slot's core meanwhile.
  const std::shared_ptr<mos6502::Core6502> c =
      roles.Take<interfaces::Display>() ? mos6502::HeldCPU(slot) : nullptr;
  if (c == nullptr) return;
  c->Suspended.store(false);
  c->SuspendAcknowledged.store(true);
  c->SetHalted(false);
  c->ResetLine.store(true);
}

// The slot's own loop takes the speed between two steps. The Z80 core has
// no speed of its own to set.
void ProgramInputHost::SetCPUSpeed(int slot, double multiplier) {
  Later(p_, slot, std::chrono::milliseconds(0), [slot, multiplier](interpreter::VM& vm) {
    if (Error e = vm.ExecuteRequest("vm.hardware.setcpuwarp", {multiplier}).second)
      fmt::Printf("slot %d speed: %s\n", slot, e.message());
  });
}

// The swap is carried on the machine's own loop, between two of its steps,
// so that the drives show it at once, at the prompt as under machine code.
void ProgramInputHost::SwapDisks(int slot) {
  Later(p_, slot, std::chrono::milliseconds(0), [slot](interpreter::VM& vm) {
    const interfaces::SlotRoles roles(vm.GetInterpreter());
    if (!roles) return;
    if (Error e = interpreter::RunBetweenSteps(roles, [](interfaces::ProcessorHost& on) {
          apple2::RequestDrives(on, servicebus::DiskIISwap, std::string("Disk swap"));
          return Error();
        }))
      fmt::Printf("slot %d disk swap: %s\n", slot, e.message());
  });
}

void ProgramInputHost::EndRemotes() {
  if (core::Producer* p = p_.Producer()) p->CallEndRemotes();
}

// The layers of slots 1 to 9 are dropped; each is built again from its
// descriptor when its slot is shown next.
void ProgramInputHost::ClearOtherSlotLayers() {
  frame::FrameDriver* d = p_.driver;
  if (d == nullptr) return;
  bus::SyncDo([d] {
    auto drop = [](auto& layers, auto& specs) {
      for (std::size_t j = 0; j < layers.size(); ++j) {
        if (layers[j]) layers[j]->Free();
        layers[j].reset();
        if (specs[j]) specs[j]->SetDirty(true);
      }
    };
    for (int s = 1; s < 10; ++s) {
      auto& slot = d->layers.slots[static_cast<std::size_t>(s)];
      drop(slot.text, slot.textSpecs);
      drop(slot.graphics, slot.graphicsSpecs);
    }
  });
}

double ProgramInputHost::VolumeUp() {
  auto* pod = Pod(p_);
  if (pod == nullptr) return 0;
  pod->Mixer().VolumeUp();
  return pod->Mixer().GetVolume();
}

double ProgramInputHost::VolumeDown() {
  auto* pod = Pod(p_);
  if (pod == nullptr) return 0;
  pod->Mixer().VolumeDown();
  return pod->Mixer().GetVolume();
}

void ProgramInputHost::DumpMixer() {
  if (auto* pod = Pod(p_)) pod->Mixer().DumpState();
}

// The synthesiser's recordings here; the machine's recordings and live
// rewind ('B', 'F', 'R', 'S', 'W' and the stop) in window_hosts_recording.cpp.
void ProgramInputHost::Recording(int slot, char command) {
  if (MachineRecording(slot, command)) return;
  auto* pod = Pod(p_);
  if (pod == nullptr) return;
  if (command == 'A') OSDShow(slot, "Brumelle recording started");
  if (command == 'P') OSDShow(slot, "Raw Float PCM recording started");
  if (Error e = SynthRecording(pod->Mixer(), command, false)) fmt::Printf("recording: %s\n", e.message());
}

Error SynthRecording(brumelle::Mixer& mixer, char command, bool exclusive) {
  const std::time_t now = std::time(nullptr);
  switch (command) {
    case 'A':
      if (exclusive) mixer.StopRecording();
      return mixer.Selected().StartRecording(files::FreeTimedPath(AudioFolder(), "brumelle-%d.bru", now));
    case 'P':
      if (exclusive) mixer.Selected().StopRecording();
      return mixer.StartRecording(files::FreeTimedPath(AudioFolder(), "audio-%d.raw", now));
    case ' ':
      mixer.StopRecording();
      mixer.Selected().StopRecording();
      return {};
    default:
      return {};
  }
}

std::string ProgramInputHost::SaveDirectory(int slot) {
  return files::GetDiskSaveDirectory(files::Files(), slot);
}

bool ProgramInputHost::FileExists(const std::string& path) { return files::Exists(path); }

void ProgramInputHost::SetPendingState(int slot, const std::string& path) {
  if (slot >= 0 && slot < 10)
    interpreter::PendingFreezeFile[static_cast<std::size_t>(slot)].Set(path);
}

// The state is taken on the machine's own loop, between two of its steps;
// the file is written here, on the timer task.
void ProgramInputHost::SaveState(int slot, const std::string& path) {
  Later(p_, slot, std::chrono::milliseconds(0), [path](interpreter::VM& vm) {
    const interfaces::SlotRoles slot(vm.GetInterpreter());
    if (!slot) return;
    auto taken = std::make_shared<std::optional<freeze::FreezeState>>();
    interpreter::LoopWork take = [taken](const interfaces::SlotRoles& on) {
      const auto roles = on.Take<interfaces::Snapshot>();
      if (!roles) return Error("the slot has no machine state");
      taken->emplace(freeze::NewFreezeState(*roles, false));
      return Error();
    };
    Error e = interpreter::RunBetweenSteps(slot, take);
    if (!e) e = taken->has_value() ? (*taken)->SaveToFile(path) : Error("no state was taken");
    if (e) {
      fmt::Printf("Saving STATE to %s: %s\n", path, e.message());
      if (const auto display = slot.Take<interfaces::Display>()) apple2helpers::OSDShow(*display, e.message());
    }
  });
}

// The pak is made on the machine's own loop, which reads its disks and its
// presentation between two of its steps; the key waits for it a while.
Result<std::string> ProgramInputHost::CreatePak(int slot) {
  const interfaces::SlotRoles roles = SlotInterpreter(p_, slot);
  if (!roles) return Error("No machine in this slot");
  auto made = std::make_shared<std::string>();
  if (Error e = interpreter::RunBetweenSteps(roles, [made](const interfaces::SlotRoles& on) {
        const auto state = on.Take<slotstate::SlotRoles>();
        if (!state) return Error("No machine in this slot");
        auto [path, err] = control::CreateHelifileFromState(*state, "/local");
        *made = path;
        return err;
      }))
    return e;
  if (made->empty()) return Error("No disk in the drives to pack");
  return *made;
}

bool ProgramInputHost::LoadFont(int slot, int index) {
  if (slot < 0 || slot > 9 || index < 0) return false;
  const auto fonts = settings::SlotFonts[static_cast<std::size_t>(slot)].Get();
  if (static_cast<std::size_t>(index) >= fonts.size()) return false;
  return !core::LoadSlotFont(slot, fonts[static_cast<std::size_t>(index)]);
}

void ProgramInputHost::Paste(int slot, const std::u32string& text) {
  const interfaces::SlotRoles roles = SlotInterpreter(p_, slot);
  auto* in = roles.Get<interfaces::TextInput>();
  if (in == nullptr) return;
  runestring::RuneString runes;
  for (char32_t c : text) runes.Runes.push_back(static_cast<std::int32_t>(c));
  in->SetPasteBuffer(runes);
}

}  // namespace ambrel::app

// Outside content put into a slot: files dropped on the window, launch
// requests on the service bus, pak containers, the profile and
// sector-format check of boot media, and the in-place restart.
#include <cctype>
#include <chrono>
#include <string_view>
#include <thread>

#include "core/disk_folders.h"
#include "core/hardware/apple2/iochip.h"
#include "core/hardware/apple2/woz2/woz2.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/machinespec.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/hardware/spectrum/snapshot.h"
#include "core/host_cells.h"
#include "core/interpreter/runtime_cells.h"
#include "core/interpreter/vm.h"
#include "core/launch_receiver.h"
#include "core/machine.h"
#include "core/memory/control_view.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/producer.h"
#include "core/disk_folders.h"
#include "disk/diskimage.h"
#include "files/filetypes.h"
#include "files/files.h"
#include "files/heliprovider.h"
#include "files/hostpaths.h"
#include "files/paths.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace ambrel::core {

namespace {

std::size_t SlotIndex(int slot) { return static_cast<std::size_t>(slot); }

constexpr const char* kDefaultProfile = hardware::kAppleIIProfile;

// A boot medium's bytes: "local:" paths from the host, others through the
// file system.
Result<std::vector<std::uint8_t>> ReadMedium(const std::string& path) {
  if (utils::HasPrefix(path, "local:")) return files::ReadBytes(path.substr(6));
  auto r = files::Files().ReadBytesViaProvider(files::GetPath(path), files::GetFilename(path));
  if (r.error) return r.error;
  return r.record.Content;
}

std::string Unslashed(std::string p) {
  while (!p.empty() && p.front() == '/') p.erase(0, 1);
  while (!p.empty() && p.back() == '/') p.pop_back();
  return p;
}

std::string WithoutExt(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool IsApple(const std::string& profile) { return hardware::ProfileIsAppleII(profile); }

// The WOZ 2 compatible-hardware bit of the profile's machine.
int NeededBit(const std::string& profile) {
  hardware::MachineSpec spec;
  return hardware::LoadSpec(profile, spec) ? 16 : spec.WozCompatBit();
}

// The WOZ 2 INFO fields the check reads: the compatible-hardware word and
// the boot-sector format; none when the image is not a WOZ 2 image.
struct WozInfo {
  int compat = 0, bootFormat = 0;
};
std::optional<WozInfo> ReadWozInfo(const std::vector<std::uint8_t>& bytes) {
  if (!apple2::woz2::NewWOZ2Image(bytes)) return std::nullopt;
  // INFO is the first chunk: 12 bytes of file header, 8 of chunk header.
  constexpr std::size_t kInfo = 20;
  if (bytes.size() < kInfo + 42) return std::nullopt;
  WozInfo w;
  w.bootFormat = bytes[kInfo + 38];
  w.compat = bytes[kInfo + 40] | (bytes[kInfo + 41] << 8);
  return w;
}

}  // namespace

std::pair<bool, std::string> Producer::IsReconfigureNeeded(int slot, const std::string& path,
                                                           const std::string& profile) {
  const auto s = SlotIndex(slot);
  std::string result = IsApple(profile) ? profile : kDefaultProfile;
  const std::string ext = utils::ToLower(files::GetExt(path));
  bool changed = false;
  std::string message;
  auto thirteen = [&](bool on, const std::string& text) {
    if (settings::DiskII13Sector[s].load() == on) return;
    settings::DiskII13Sector[s] = on;
    message += text;
    changed = true;
  };
  if (ext == "dsk" || ext == "do" || ext == "po") {
    auto bytes = ReadMedium(path);
    if (!bytes) return {false, result};
    auto w = disk::NewDSKWrapperBin(nullptr, std::move(*bytes), path);
    if (!w || w->Format.ID == disk::DiskFormatID::Unrecognized) return {false, result};
    if (w->Format.ID == disk::DiskFormatID::AppleDOS13) {
      thirteen(true, "Switched to 13 Sector mode. (DSK/13S)");
    } else {
      thirteen(false, "Switched to 16 Sector mode. (DSK/16S)");
    }
  } else if (ext == "d13") {
    thirteen(true, "Switched to 13 Sector mode. (D13)");
  } else if (ext == "woz") {
    auto bytes = ReadMedium(path);
    if (!bytes) return {false, result};
    auto info = ReadWozInfo(*bytes);
    if (!info) return {false, result};
    const std::string own = settings::SlotMachineProfile[s].Get();
    if (info->compat != 0 && (info->compat & NeededBit(own)) == 0) {
      const std::string next = (info->compat & 16)  ? "apple2e-en.yaml"
                               : (info->compat & 2) ? "apple2-plus.yaml"
                               : (info->compat & 1) ? "apple2-dsys.yaml"
                                                    : "apple2e-en.yaml";
      settings::SlotMachineProfile[s].Set(next);
      message += "Profile: " + next.substr(0, next.size() - 5) + ". ";
      changed = true;
    }
    if (info->bootFormat == 2) thirteen(true, "Switched to 13 Sector mode. (WOZ2/BSF)");
    if (info->bootFormat == 1) thirteen(false, "Switched to 16 Sector mode. (WOZ2/BSF)");
    result = settings::SlotMachineProfile[s].Get();
  }
  if (!message.empty()) ShowLater(slot, message);
  return {changed, result};
}

bool Producer::CheckSystemCompat(int slot, const std::string& path) {
  const std::string ext = utils::ToLower(files::GetExt(path));
  if (ext == "do" || ext == "po") return false;
  if (ext == "hdv" || ext == "2mg" || ext == "woz" || ext == "d13" || ext == "dsk") {
    hardware::KeepAppleII(slot);
  }
  return IsReconfigureNeeded(slot, path, settings::SlotMachineProfile[SlotIndex(slot)].Get()).first;
}

namespace {

// The one path of a host file opened in a slot, dropped on the window or
// asked for on the service bus. A drop also moves a slot that is no Apple II
// to the Apple II profile, and plays tapes and restores snapshots; a bus
// launch boots a pak through BootStrap.
struct HostFile {
  Producer& p;
  int slot;
  int drive;
  std::string host;
  bool dropped;
  bool isControl = false;

  // The slot's screen, where the helpers draw and type; its machine is
  // kept while the drop is handled.
  interfaces::SlotRoles held = nullptr;
  std::optional<interfaces::Display> Screen() {
    held = p.GetInterpreter(slot);
    return held.Take<interfaces::Display>();
  }
  void Restart() { memory::ControlView(p.Memory()).IntSetSlotRestart(slot, 1); }

  // Sends the insert to the slot's card, or, on a slot that is no Apple II,
  // moves it to the Apple II profile and rebuilds it with the medium.
  void Insert(servicebus::ServiceBusRequestType kind, int driveIndex, const std::string& path) {
    if (!dropped || IsApple(settings::SlotMachineProfile[SlotIndex(slot)].Get())) {
      servicebus::DiskTargetString t;
      t.Drive = driveIndex;
      t.Filename = path;
      servicebus::SendServiceBusMessage(slot, kind, t);
      return;
    }
    settings::SlotMachineProfile[SlotIndex(slot)].Set(kDefaultProfile);
    Restart();
  }

  Error Open() {
    const std::string ext = files::GetExt(host);
    const std::string e = utils::ToLower(ext);
    const auto s = SlotIndex(slot);
    const files::FileMeta* meta = files::FileTypeOf(e);
    PendingPakPath.Set("");
    if (meta != nullptr && meta->Bootable) {
      const std::string local = "local:" + host;
      if (BootQuiet.load()) {
        PendingBootMedia.Set(local);
        return {};
      }
      auto bytes = files::ReadBytes(host);
      const std::int64_t size = bytes ? static_cast<std::int64_t>(bytes->size()) : 0;
      if (files::Apple2IsHighCapacity(e, size)) {
        if (!bytes) return bytes.error();
        settings::SmartPortPath[s].Set(local);
        Insert(servicebus::SmartPortInsertFilename, 0, local);
        return {};
      }
      if (drive == 2) {
        settings::Disk1Path[s].Set(local);
      } else {
        settings::Disk0Path[s].Set(local);
        settings::SmartPortPath[s].Set("");
      }
      Insert(servicebus::DiskIIInsertFilename, drive == 2 ? 1 : 0, local);
      ShowDriveDisk(drive == 2 ? 2 : 1, local);
      return {};
    }
    if (e == "frz") {
      // A snapshot is read and checked before the slot is touched: one
      // that does not load leaves the slot running as it was.
      if (p.Options().Snapshots == nullptr) return Error("snapshots are not available");
      if (auto st = p.Options().Snapshots->LoadFile(host); !st) return st.error();
      hardware::KeepAppleII(slot);
      interpreter::PendingFreezeFile[s].Set(host);
      Restart();
      return {};
    }
    const std::string P = FsPath(host);
    const std::string D = files::GetPath(P);
    const std::string folder = "/" + Unslashed(D) + "/";
    if (dropped) hardware::KeepAppleII(slot);
    if (dropped && e == "wav") {
      auto r = files::Files().ReadBytesViaProvider(files::GetPath(P), files::GetFilename(P));
      if (r.error) return {};
      auto [dev, ok] = p.Memory().InterpreterMappableAtAddress(slot, 0xC000);
      if (auto* chip = ok ? dynamic_cast<apple2::Apple2IOChip*>(dev) : nullptr) {
        if (Error res = chip->TapeAttach(r.record.Content)) return Error("Tape: " + res.message());
      }
      return {};
    }
    if (meta != nullptr && meta->Binary) {
      auto r = files::Files().ReadBytesViaProvider(files::GetPath(P), files::GetFilename(P));
      if (r.error) return {};
      if (auto I = Screen()) {
        apple2helpers::CommandResetOverride(
            *I, "fp", folder, "PRINT CHR$(4);\"BRUN " + WithoutExt(files::GetFilename(P)) + "\"");
      }
      return {};
    }
    if (auto l = files::IsLaunchable(ext); l.ok) {
      const std::string command = utils::ReplaceAll(l.launcher, "%f", P);
      fmt::Printf("Launching command: %s\n", command);
      if (dropped) {
        if (auto I = Screen()) apple2helpers::CommandResetOverride(*I, l.dialect, folder, command);
      } else {
        held = p.GetInterpreter(slot);
        if (auto I = held.Take<interfaces::RoleSet<interfaces::ExecutionControl, interfaces::MachineCode,
                                                    interfaces::SlotWiring>>()) {
          I->As<interfaces::ExecutionControl>().Halt();
          I->As<interfaces::MachineCode>().Halt6502(0);
          I->As<interfaces::ExecutionControl>().Bootstrap(l.dialect, true);
          I->As<interfaces::SlotWiring>().SetWorkDir(D);
        }
        PendingRestart[s].Set(settings::RState{command, l.dialect, D, isControl});
      }
      Restart();
      fmt::Printf("Requesting controlled restart of slot %d\n", slot);
      return {};
    }
    if (auto r = files::IsRunnable(ext); r.ok) {
      std::string command;
      // Quoted: a bare path is read as program text, and a part of it that
      // is no name there (a folder with "_" in it) was dropped.
      if (r.dialect == "fp" || r.dialect == "int") command = "run \"" + P + "\"";
      if (r.dialect == "logo") {
        // A Logo word ends at a blank or a "-": each character the word
        // cannot hold as it stands goes behind a backslash.
        command = "load \"";
        for (char c : P) {
          if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view("_/.'!").find(c) == std::string_view::npos)
            command += '\\';
          command += c;
        }
      }
      if (!command.empty()) {
        if (auto I = Screen()) apple2helpers::CommandResetOverride(*I, r.dialect, folder, command);
        if (auto rs = PendingRestart[s].Get()) {
          rs->IsControl = isControl;
          PendingRestart[s].Set(rs);
        }
      }
      return {};
    }
    if (ext == "pak" || (dropped && e == "pak")) {
      if (dropped) {
        p.Select(0);
        PendingPakPath.Set(P);
        p.RebootLater(0);
        return {};
      }
      if (!p.BootStrap(P)) {
        if (auto I = Screen()) apple2helpers::MonitorPanel(*I, false);
        p.Select(slot);
        memory::InputView(p.Memory()).MetaKeySet(slot, 0xE0A0, 32);
      }
      return {};
    }
    if (dropped && (e == "z80" || e == "sna")) {
      // A file that does not read leaves the slot as it is (shown and
      // returned by OpenShown).
      bool is128K = false;
      if (Error err = ReadSpectrumSnapshot(P, &is128K)) return Error("Z80: " + err.message());
      // The slot is rebuilt as the machine the snapshot was taken on.
      settings::SlotMachineProfile[s].Set(is128K ? "zx-spectrum-128k.yaml" : "zx-spectrum-48k.yaml");
      settings::VMLauncherConfig launch;
      launch.ZXState = P;
      settings::PendingLaunch[s].Set(launch);
      Restart();
    }
    return {};
  }

  // Opens the file; any failure, thrown or returned, is shown on the slot's
  // screen as well as returned.
  Error OpenShown() {
    Error err;
    try {
      err = Open();
    } catch (const std::exception& x) {
      err = Error(std::string(x.what()));
    }
    if (err) {
      fmt::Printf("Opening %s: %s\n", host, err.message());
      if (auto I = Screen()) apple2helpers::OSDShow(*I, err.message());
    }
    return err;
  }
};

}  // namespace

Error ReadSpectrumSnapshot(const std::string& path, bool* is128K) {
  if (utils::AsciiLower(path).ends_with(".sna")) return Error("only .z80 snapshots can be read");
  Result<spectrum::Z80Snapshot> s = spectrum::ReadProgram(path);
  if (!s) return s.error();
  if (is128K) *is128K = s->Is128K;
  return {};
}

std::string FsPath(const std::string& hostPath) {
  return "/fs/" + Unslashed(utils::ReplaceAll(hostPath, "\\", "/"));
}

Error Producer::VMMediaChange(int slot, int drive, const std::string& hostPath) {
  if (slot < 0 || slot > 9) return Error(fmt::Sprintf("slot %d out of range", slot));
  SlotPakfile[SlotIndex(slot)].Set("");
  return HostFile{*this, slot, drive, hostPath, true}.OpenShown();
}

std::pair<servicebus::ServiceBusResponse, bool> LaunchReceiver::HandleServiceBusRequest(
    const servicebus::ServiceBusRequest& request) {
  servicebus::ServiceBusResponse resp;
  resp.Type = request.Type;
  resp.Payload = std::string();
  if (request.Type != servicebus::LaunchFile) return {resp, true};
  const auto* t = std::any_cast<servicebus::LaunchEmulatorTarget>(&request.Payload);
  if (t == nullptr) return {resp, true};
  HostFile f{p_, slot_, t->Drive, t->Filename, false, t->IsControl};
  f.OpenShown();
  return {resp, true};
}

Error Producer::BootStrap(const std::string& pakPath) {
  fmt::Printf("BOOTSTRAP for %s\n", pakPath);
  GetInterpreter(0);
  auto read = files::Files().ReadBytesViaProvider(files::GetPath(pakPath), files::GetFilename(pakPath));
  if (read.error) return read.error;
  auto opened = files::NewHeliContainer(read.record, pakPath, nullptr);
  if (!opened) return opened.error();
  auto pak = *opened;
  settings::SmartPortPath[0].Set("");
  Stop();
  StopLumoControls();
  // Slot 0's machine is kept while its interpreter is used here.
  const auto slot0 = Machine(0);
  if (auto* c = apple2helpers::GetCPU(*slot0->GetInterpreter())) {
    c->SetHalted(true);
    c->basecount = c->Ticks();
    c->startcycles = c->GlobalCycles;
  }
  const std::string start = pak->GetStartup();
  fmt::Printf("Startup file is %s\n", start);
  if (start.empty()) return Error("Invalid LumoPak");
  fmt::Printf("Starting %s\n", start);
  const std::string profile = pak->GetProfile("apple2e-en");
  SlotPakProfile[0].Set(profile);
  settings::SlotMachineProfile[0].Set(profile + ".yaml");
  const std::string ext = files::GetExt(start);
  const files::FileMeta* meta = files::FileTypeOf(utils::ToLower(ext));
  const std::string folder = "/" + Unslashed(pakPath) + "/";
  auto* I = slot0->GetInterpreter();
  if (meta != nullptr && meta->Bootable) {
    I->SetWorkDir(pakPath);
    settings::Disk0Path[0].Set(pakPath + "/" + start);
    if (const std::string aux = pak->GetAux(); !aux.empty()) settings::Disk1Path[0].Set(pakPath + "/" + aux);
    RestartSlot(0);
  } else if (auto l = files::IsLaunchable(ext); l.ok) {
    apple2helpers::MonitorPanel(*I, false);
    I->Halt();
    I->Halt6502(0);
    I->Bootstrap(l.dialect, true);
    I->SetWorkDir(pakPath);
    const std::string command = utils::ReplaceAll(l.launcher, "%f", start);
    fmt::Printf("Launching command: %s\n", command);
    PendingRestart[0].Set(settings::RState{command, l.dialect, pakPath, false});
    RestartSlot(0);
    fmt::Printf("Requesting controlled restart of slot %d\n", 0);
  } else if (auto r = files::IsRunnable(ext); r.ok) {
    apple2helpers::MonitorPanel(*I, false);
    apple2helpers::CommandResetOverride(*I, r.dialect, folder, "RUN " + WithoutExt(start));
  } else if (meta != nullptr && meta->Binary) {
    apple2helpers::CommandResetOverride(*I, "fp", folder,
                                        "PRINT CHR$(4);\"BRUN " + WithoutExt(start) + "\"");
  }
  if (Options().Presentation != nullptr) {
    if (auto state = Options().Presentation->OpenFromPak(pakPath)) SetPresentationSource(0, pakPath);
  }
  {
    std::lock_guard<std::mutex> l(tableMu_);
    pendingControlPrograms_ = pak->GetControlFiles();
    pendingControlPath_ = pakPath;
  }
  if (auto m = pak->GetMusicTrack(); !m.source.empty()) {
    std::string src = m.source;
    if (!utils::HasPrefix(src, "/")) src = "/" + Unslashed(pakPath) + "/" + src;
    PendingMusic[0].Set({src, m.leadin, m.fadein});
  }
  SlotPakfile[0].Set(pakPath);
  return {};
}

namespace {

// A task carried out on the machine's own loop; a refusal is printed.
bool Ask(interpreter::VM& vm, const std::string& action, std::vector<std::any> args = {}) {
  auto [value, err] = vm.ExecuteRequest(action, args);
  if (err) fmt::Printf("%s: %s\n", action, err.message());
  return !err;
}

// A command typed into the slot's language (as the restart requests give
// it, or the boot program).
void Type(interpreter::VM& vm, const std::string& dialect, const std::string& workDir,
          const std::vector<std::string>& lines) {
  Ask(vm, "vm.hud.mode", {std::string("mode40")});
  Ask(vm, "vm.interpreter.bootstrapsilent", {dialect});
  if (!workDir.empty()) Ask(vm, "vm.files.setworkdir", {workDir});
  Ask(vm, "vm.interpreter.command", {lines});
}

// The live recording of slot 0 goes on from where the restored or resumed
// state left it.
void ResumeLiveRecording(interfaces::RecordingControl& I, int slot) {
  const auto s = SlotIndex(slot);
  if (interpreter::LiveRecording.load() && slot == 0) {
    I.ResumeRecording(PendingResumeRecording[s].Get(), PendingResumeBlocks[s].Get(), false);
  }
  PendingResumeBlocks[s].Set({});
}

}  // namespace

void Producer::RestartInterpreter(int slot) {
  slot = slot < 0 ? 0 : (slot > 9 ? 9 : slot);
  // On a task of the host's own: a machine asking for its own restart
  // would otherwise wait for itself in the tasks the restart sends it.
  Spawn([this, slot] { RestartInPlace(slot); });
}

void Producer::RestartInPlace(int slot) {
  slot = slot < 0 ? 0 : (slot > 9 ? 9 : slot);
  const auto s = SlotIndex(slot);
  fmt::Printf("########### SLOT %d RESTART IN PROGRESS ###########\n", slot);
  auto vm = Machine(slot);
  if (!vm || vm->GetInterpreter() == nullptr) return;
  auto* I = vm->GetInterpreter();
  // A pending freeze image or resume keeps the machine as it stands: the
  // one replaces it, the other runs it on.
  if (PendingFreezeBytes[s].Get().empty() && !interpreter::PendingResume[s].load()) {
    // The reset runs on the machine's own loop, which would otherwise draw
    // its prompt into the words being cleared; a paused loop serves no tasks.
    I->ResumeTheWorld();
    if (auto [v, e] = vm->ExecuteRequest("vm.restart.reset", {}); e) fmt::Printf("%s\n", e.message());
    I = vm->GetInterpreter();
  }
  for (int pdl = 0; pdl < 4; ++pdl) memory::InputView(mm_).IntSetPaddleValue(slot, pdl, 127);
  I->SetDisabled(false);
  ActivateSlot(slot, true);
  I->ResumeTheWorld();
  fmt::Printf("########### SLOT %d RESTART IS COMPLETE ###########\n", slot);
  fmt::Printf("State before = %s\n", types::EntityState(I->GetState()).String());
  ExecutorInit(*vm);
  I = vm->GetInterpreter();
  fmt::Printf("State after = %s\n", types::EntityState(I->GetState()).String());

  if (slot == 0 && !interpreter::LaunchPending[0].load() && !settings::AllowDisklessBoot[0].load() &&
      !BootToBasic.load() && I->GetState() != types::EntityState::kRunningInteractive) {
    settings::Disk0Path[0].Set(PendingBootMedia.Get());
    PendingBootMedia.Set("");
    settings::Disk1Path[0].Set("");
    // The boot program runs and is gone: the user's first prompt has an
    // empty program.
    if (BootToTracker.load()) {
      Type(*vm, "fp", "", {"@music.edit{}"});
    } else {
      Type(*vm, "fp", "", {"run \"/boot/boot\"", "NEW"});
    }
    fmt::Printf("STARTING MENU %s\n", types::EntityState(vm->GetInterpreter()->GetState()).String());
  }
}

void Producer::ResetInPlace(interpreter::VM& vm) {
  const int slot = vm.Index();
  memory::MemoryMap& mm = vm.Memory();
  for (int a = 0; a < 0x20000; ++a) {
    mm.WriteGlobalSilent(slot, a, mm.ReadGlobal(slot, a) & ~memory::Word{0xFF});
  }
  auto* I = vm.GetInterpreter();
  I->SetSpec("");
  // The reload's failure is told, and the rest of the reset goes on.
  if (auto [v, e] = vm.Perform("vm.profile.reload", {settings::SlotMachineProfile[SlotIndex(slot)].Get()}); e) {
    fmt::Printf("%s\n", e.message());
  }
  I = vm.GetInterpreter();
  if (auto* c = apple2helpers::GetCPU(*I)) {
    c->Reset();
    c->basecount = c->Ticks();
    c->startcycles = c->GlobalCycles;
  }
  mm.BlockMapper(slot).Reset(false);
  mm.WriteGlobalSilent(slot, memory::OLED0, 0);
  mm.WriteGlobalSilent(slot, memory::OLED0 + 1, 0);
  apple2helpers::MonitorPanel(*I, false);
  apple2helpers::TextHideCursor(*I);
  apple2helpers::TEXT(*I).FGColor = 15;
  apple2helpers::TEXT(*I).BGColor = 0;
  apple2helpers::Clearscreen(*I);
}

void Producer::PrintResetState(int slot, bool pure, bool freezing) {
  const auto s = SlotIndex(slot);
  fmt::Printf("==============RESET STATE==================\n");
  fmt::Printf(" Disk 0: %s\n", settings::Disk0Path[s].Get());
  fmt::Printf(" SmartP: %s\n", settings::SmartPortPath[s].Get());
  fmt::Printf(" PureBoot = %v\n", pure);
  fmt::Printf(" Has Reset command = %v\n", PendingRestart[s].Get().has_value());
  fmt::Printf(" Has state resume = %v\n", interpreter::PendingResume[s].load());
  fmt::Printf(" Has video playback = %v\n", !PendingVideoFrames[s].Get().empty());
  fmt::Printf(" Has PB state restore = %v\n", freezing);
  fmt::Printf("===========================================\n");
}

void Producer::OpenDebuggerFor(interpreter::VM& vm) {
  const int slot = vm.Index();
  // The page's attach=n names slot n-1.
  if (settings::DebuggerAttachedSlot.load() != slot + 1 || options_.Debugger == nullptr) return;
  if (!settings::DebuggerEnabled.load()) return;
  auto* I = vm.GetInterpreter();
  // The processor waits for the debugger.
  if (auto* c = I != nullptr ? apple2helpers::GetCPU(*I) : nullptr) c->RunState.store(mos6502::kPaused);
  options_.Debugger->OpenAttachPage(slot + 1);
}

void Producer::ExecutorInit(interpreter::VM& vm) {
  if (hardware::ProfileRestartsAppleIIInPlace(settings::SlotMachineProfile[SlotIndex(vm.Index())].Get())) {
    ExecutorInitApple2(vm);
  }
}

void Producer::ExecutorInitApple2(interpreter::VM& vm) {
  const int slot = vm.Index();
  const auto s = SlotIndex(slot);
  auto* I = vm.GetInterpreter();
  if (const std::string pak = PendingPakPath.Get(); !pak.empty()) {
    fmt::Printf("LOADING LUMOPAK [%s]\n", pak);
    if (Error e = BootStrap(pak)) fmt::Printf("%s\n", e.message());
    memory::ControlView(mm_).IntSetSlotRestart(slot, 0);
    PendingPakPath.Set("");
  }
  if (const auto fonts = settings::SlotFonts[s].Get(); !fonts.empty()) {
    (void)LoadSlotFont(slot, fonts.front());
  }
  interpreter::LaunchPending[s] = interpreter::ComputeLaunchPending(slot);
  const bool pure = interpreter::LaunchPending[s].load() || settings::AllowDisklessBoot[s].load();
  const bool freezing = !interpreter::PendingFreezeFile[s].Get().empty() ||
                        !PendingFreezeBytes[s].Get().empty();
  PrintResetState(slot, pure, freezing);

  auto run = [&vm](const std::string& action, std::vector<std::any> args = {}) {
    return Ask(vm, action, std::move(args));
  };
  auto attachDebugger = [&] { OpenDebuggerFor(vm); };

  if (auto pending = PendingRestart[s].Get()) {
    PendingRestart[s].Set(std::nullopt);
    Type(vm, pending->Dialect, pending->WorkDir, {pending->Command});
    vm.GetInterpreter()->SetLumoControl(pending->IsControl);
    if (pending->IsControl) {
      ActivateSlot(slot, false);
      if (auto* text = vm.GetHUDLayerByID("TEXT")) text->SetActive(false);
    }
    StartVideoClock();
    return;
  }
  if (interpreter::PendingResume[s].load()) {
    fmt::Printf("SOFT RESUME IN PROGRESS\n");
    // The resume task releases the processor's halt and runs it on.
    run("vm.cpu.resume");
    ResumeLiveRecording(*vm.GetInterpreter(), slot);
    return;
  }
  if (auto frames = PendingVideoFrames[s].Get(); !frames.empty()) {
    StartVideoClock();
    fmt::Printf("Playback...\n");
    std::vector<std::string> blocks;
    blocks.reserve(frames.size());
    for (const auto& f : frames) blocks.emplace_back(f.begin(), f.end());
    if (Error e = I->PlayBlocks(blocks, PendingVideoBackwards[s].load(),
                                PendingVideoBackstep[s].load())) {
      fmt::Printf("Playback: %s\n", e.message());
    }
    PendingVideoBackstep[s] = 0;
    PendingVideoFrames[s].Set({});
    return;
  }
  if (freezing) {
    fmt::Printf("In pureboot restore...\n");
    Result<std::any> state = *TakePendingFreeze(slot);
    if (!state) {
      fmt::Printf("%s\n", state.error().message());
      apple2helpers::OSDShow(*I, state.error().message());
      return;
    }
    fmt::Printf("OK\n");
    settings::ZeroPageShim[s] = false;
    settings::SetPureBoot(slot, true);
    if (!run("vm.freeze.restore", {*state})) return;
    // The slot now runs a restored machine, whatever the state says.
    interpreter::LaunchPending[s] = true;
    ResumeLiveRecording(*vm.GetInterpreter(), slot);
    vm.GetInterpreter()->SetState(types::EntityState::kExec6502);
    attachDebugger();
    return;
  }
  if (!pure) return;

  settings::SetPureBoot(slot, true);
  run("vm.hud.mode", {std::string("mode40.preserve")});
  fmt::Printf("In pureboot init...\n");
  apple2helpers::OSDPanel(*I, false);
  if (interpreter::LiveRecording.load() && slot == 0) {
    I->StopRecording();
    I->StartRecording("", false);
  }
  settings::ZeroPageShim[s] = false;
  const std::string d1 = settings::Disk0Path[s].Get();
  if (utils::HasPrefix(d1, "ram:")) {
    const auto address = utils::SuperStrToInt(d1.substr(4));
    fmt::Printf("Using custom boot address $%.4x\n",
                static_cast<std::uint32_t>(address.error ? 0 : address.value));
  } else {
    // Host files go to the drives as bytes, file-system paths by name.
    auto insert = [&](servicebus::ServiceBusRequestType byName, servicebus::ServiceBusRequestType byBytes,
                      int drive, const std::string& path) {
      if (!utils::HasPrefix(path, "local:")) {
        servicebus::SendServiceBusMessage(slot, byName, servicebus::DiskTargetString{drive, path});
        return;
      }
      auto read = files::ReadBytes(path.substr(6));
      if (!read) {
        fmt::Printf("%s: %s\n", path, read.error().message());
        return;
      }
      servicebus::SendServiceBusMessage(slot, byBytes,
                                        servicebus::DiskTargetBytes{drive, path, std::move(*read)});
    };
    if (const std::string sp = settings::SmartPortPath[s].Get(); !sp.empty()) {
      insert(servicebus::SmartPortInsertFilename, servicebus::SmartPortInsertBytes, 0, sp);
    }
    if (!d1.empty()) {
      if (CheckSystemCompat(slot, d1)) run("vm.profile.reload", {settings::SlotMachineProfile[s].Get()});
      insert(servicebus::DiskIIInsertFilename, servicebus::DiskIIInsertBytes, 0, d1);
      ShowDriveDisk(1, d1);
    }
    if (const std::string d2 = settings::Disk1Path[s].Get(); !d2.empty()) {
      insert(servicebus::DiskIIInsertFilename, servicebus::DiskIIInsertBytes, 1, d2);
      ShowDriveDisk(2, d2);
    }
  }
  // The start task switches the zero-page shim off, the enabled banks on,
  // and runs the processor from its reset vector at normal speed.
  run("vm.hardware.start6502");
  attachDebugger();
}

}  // namespace ambrel::core

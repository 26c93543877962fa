// The slot host: the machine table, machine creation and reboot, the boot
// configuration, selection and contexts, and the reboot and music services.
#include "core/producer.h"

#include "core/memory/control_view.h"
#include "core/memory/input_view.h"
#include "core/slotstates.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iterator>

#include "api/client.h"
#include "bus/bus.h"
#include "core/crash.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/hardware/factory.h"
#include "core/host_cells.h"
#include "core/interpreter/between_steps.h"
#include "core/interpreter/runtime_cells.h"
#include "core/interpreter/vm.h"
#include "core/launch_receiver.h"
#include "core/machine.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "files/files.h"
#include "files/heliprovider.h"
#include "files/paths.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "panic/do.h"
#include "runestring/runestring.h"
#include "tethra/clock.h"
#include "utils/text.h"

namespace ambrel::core {

using namespace std::chrono_literals;
using interpreter::VM;

namespace {

int Clamp(int slot) { return slot < 0 ? 0 : (slot > 9 ? 9 : slot); }
std::size_t S(int slot) { return static_cast<std::size_t>(slot); }

}  // namespace

Producer::Producer(memory::MemoryMap& mm, ProducerOptions options)
    : mm_(mm),
      options_(std::move(options)),
      clock_(options_.Clock != nullptr ? options_.Clock : &tethra::SystemClock()) {
  if (options_.BuiltInStates && options_.Snapshots == nullptr && options_.Presentation == nullptr) {
    ownStates_ = std::make_unique<SlotStates>();
    options_.Snapshots = ownStates_.get();
    options_.Presentation = ownStates_.get();
  }
  for (int s = 0; s < 10; ++s) launchers_[S(s)] = std::make_unique<LaunchReceiver>(*this, s);
}

Result<std::unique_ptr<Producer>> Producer::NewProducer(memory::MemoryMap& mm,
                                                         ProducerOptions options) {
  std::unique_ptr<Producer> p(new Producer(mm, std::move(options)));
  if (p->options_.BuildSlot0) {
    auto cfg = p->BuildBootConfig(0);
    if (Error e = p->CreateVM(0, cfg ? &*cfg : nullptr)) return e;
    p->RebootVM(0);
    // No other thread has had the host yet, so no one can hold the first
    // build of slot 0: it goes now instead of staying for the whole run.
    p->ReleaseUnshared();
    if (cfg && BootToTracker.load())
      if (auto I = p->Current(0)) I->SetPasteBuffer(runestring::Cast("@music.edit{}\r"));
  }
  BootQuiet = false;
  if (p->options_.StartServices) p->StartServices();
  // The host is made and prepared: the mixer's start-up silence ends.
  settings::ResetInProgress = false;
  interpreter::ProducerReady = true;
  return p;
}

Producer::~Producer() {
  Shutdown();
  std::vector<Helper> helpers;
  {
    std::lock_guard<std::mutex> l(helpersMu_);
    helpersClosed_ = true;
    helpers.swap(helpers_);
  }
  for (auto& h : helpers) h.thread.join();
  for (int s = 0; s < 10; ++s) {
    if (launchers_[S(s)]) servicebus::Unsubscribe(s, launchers_[S(s)].get());
  }
  std::array<std::shared_ptr<VM>, 10> vms;
  std::vector<std::shared_ptr<VM>> retired;
  {
    std::lock_guard<std::mutex> l(tableMu_);
    vms = vms_;
    retired.swap(retired_);
    vms_ = {};
  }
  for (auto& vm : vms) {
    if (vm) vm->Stop();
  }
  for (auto& vm : retired) vm->Stop();
}

// --- The table.

void Producer::ReleaseUnshared() {
  // One release at a time: a parent another release let go of is not
  // freed while this one still unlinks its follower from it.
  std::lock_guard<std::mutex> releasing(releaseMu_);
  std::vector<std::shared_ptr<VM>> unused;
  {
    std::lock_guard<std::mutex> l(tableMu_);
    // A machine some kept machine names as its parent stays: that one may
    // still reach it. Freeing a follower can free its parent: to a fixed point.
    const auto followed = [&](const VM* vm) {
      const auto names = [vm](const std::shared_ptr<VM>& o) { return o && o.get() != vm && o->Parent() == vm; };
      return std::any_of(vms_.begin(), vms_.end(), names) || std::any_of(retired_.begin(), retired_.end(), names);
    };
    for (bool freed = true; freed;) {
      freed = false;
      for (auto it = retired_.begin(); it != retired_.end();) {
        if (it->use_count() > 1 || followed(it->get())) {
          ++it;
          continue;
        }
        unused.push_back(std::move(*it));
        it = retired_.erase(it);
        freed = true;
      }
    }
  }
  // Destroyed outside the lock: a machine joins its own threads as it goes.
  for (auto& vm : unused) {
    vm->Stop();
    // Its parent (kept until now, see above) forgets it; a parent stopping
    // at the same time is waited for.
    if (VM* parent = vm->Parent()) parent->RemoveDependant(vm.get());
  }
}

void Producer::ReleaseLater() {
  Spawn([this] { ReleaseUnshared(); });
}

void Producer::RetireLocked(int slot) {
  if (vms_[S(slot)]) retired_.push_back(std::move(vms_[S(slot)]));
  vms_[S(slot)].reset();
}

std::size_t Producer::Retired() const {
  std::lock_guard<std::mutex> l(tableMu_);
  return retired_.size();
}

std::array<std::shared_ptr<VM>, 10> Producer::Table() {
  std::lock_guard<std::mutex> l(tableMu_);
  return vms_;
}

std::shared_ptr<VM> Producer::Machine(int slot) {
  if (slot < 0 || slot > 9) return nullptr;
  std::lock_guard<std::mutex> l(tableMu_);
  return vms_[S(slot)];
}

Producer::Held Producer::Current(int slot) {
  Held h{Machine(slot)};
  if (h.vm) h.I = h.vm->GetInterpreter();
  return h;
}

interfaces::SlotRoles Producer::GetInterpreter(int slot) {
  slot = Clamp(slot);
  if (!Machine(slot)) CreateVM(slot, nullptr);
  return interpreter::HeldRoles(Machine(slot));
}

std::vector<interfaces::SlotRoles> Producer::GetInterpreterList() {
  std::vector<interfaces::SlotRoles> out(10);
  auto t = Table();
  for (int s = 0; s < 10; ++s) out[S(s)] = interpreter::HeldRoles(t[S(s)]);
  return out;
}

bool Producer::AmIActive(int slot, const std::string& uuid) {
  auto vm = Machine(slot);
  return vm && vm->GetInterpreter() != nullptr && vm->GetInterpreter()->GetUUID() == uuid;
}

// --- Machine creation.

void Producer::ActivateSlot(int slot, bool on) {
  mm_.WriteGlobal(slot, memory::OActiveState, on ? 1 : 0);
  mm_.WriteGlobalSilent(slot, memory::OLayerState, on ? 1 : 0);
}

void Producer::InstallHooks(VM& vm) {
  const int slot = vm.Index();
  vm.SetCrashHandler([this, slot](VM& m, const std::string& failure, const std::string& stack) {
    if (launchers_[S(slot)]) servicebus::Unsubscribe(slot, launchers_[S(slot)].get());
    CaptureCrash(m, failure, stack, options_.CrashFolder, options_.CrashReports, options_.CrashBannerHold);
  });
  vm.SetTaskHandler("vm.hud.loadfont", [](VM& m, const std::vector<std::any>& a)
                                           -> std::pair<std::any, Error> {
    if (a.size() != 1 || a[0].type() != typeid(std::string)) {
      return {std::any(), Error("expect string param 1")};
    }
    const auto& name = std::any_cast<const std::string&>(a[0]);
    if (Error e = LoadSlotFont(m.Index(), name)) return {std::any(), e};
    return {name, Error()};
  });
  // A running machine takes a profile again on its own loop: the layer
  // lists it replaces are the ones its interpreters read.
  vm.SetTaskHandler("vm.profile.reload", [](VM& m, const std::vector<std::any>& a)
                                             -> std::pair<std::any, Error> {
    if (a.size() != 1 || a[0].type() != typeid(std::string)) {
      return {std::any(), Error("expect string param 1")};
    }
    const auto& profile = std::any_cast<const std::string&>(a[0]);
    if (Error e = LoadSpec(m, profile)) return {std::any(), e};
    for (interfaces::SlotWiring* I : {static_cast<interfaces::SlotWiring*>(&m.Root()),
                                      static_cast<interfaces::SlotWiring*>(m.GetInterpreter())}) {
      if (I != nullptr) {
        if (Error e = I->LoadSpec(profile)) return {std::any(), e};
      }
    }
    return {profile, Error()};
  });
  vm.SetTaskHandler("vm.restart.reset", [](VM& m, const std::vector<std::any>&)
                                             -> std::pair<std::any, Error> {
    ResetInPlace(m);
    return {std::string("ok"), Error()};
  });
  SnapshotCodec* codec = options_.Snapshots;
  vm.SetTaskHandler("vm.freeze.restore", [codec](VM& m, const std::vector<std::any>& a)
                                             -> std::pair<std::any, Error> {
    if (a.size() != 1) return {std::any(), Error("expect 1 arguments")};
    if (codec == nullptr) return {std::any(), Error("snapshots are not available")};
    if (Error e = codec->Restore(m, a[0])) return {std::any(), e};
    return {std::string("ok"), Error()};
  });
  vm.SetTaskHandler("vm.recording.play", [](VM& m, const std::vector<std::any>& a)
                                             -> std::pair<std::any, Error> {
    using Blocks = std::vector<std::vector<std::uint8_t>>;
    if (a.size() != 2) return {std::any(), Error("expect 2 arguments")};
    const auto* frames = std::any_cast<Blocks>(&a[0]);
    if (frames == nullptr) return {std::any(), Error("expect [][]byte param 1")};
    if (a[1].type() != typeid(bool)) return {std::any(), Error("expect bool param 2")};
    auto& clock = bus::VideoSyncClock::Process();
    if (!clock.ClockRunning()) clock.StartClock(bus::kDefaultInterval);
    std::vector<std::string> blocks;
    blocks.reserve(frames->size());
    for (const auto& f : *frames) blocks.emplace_back(f.begin(), f.end());
    interfaces::RecordingControl* I = m.GetInterpreter();
    if (I == nullptr) return {std::any(), Error("no interpreter")};
    // Plays here, on the machine's own loop, until playback hands back.
    if (Error e = I->PlayBlocks(blocks, std::any_cast<bool>(a[1]), 0)) return {std::any(), e};
    return {std::string("playing"), Error()};
  });
  PresentationApplier* pres = options_.Presentation;
  vm.SetTaskHandler("vm.presentation.apply", [pres](VM& m, const std::vector<std::any>& a)
                                                 -> std::pair<std::any, Error> {
    if (a.size() != 2) return {std::any(), Error("expect 2 arguments")};
    if (a[1].type() != typeid(std::string)) return {std::any(), Error("expect string param 2")};
    if (pres == nullptr) return {std::any(), Error("presentation states are not available")};
    if (Error e = pres->Apply(m, a[0], std::any_cast<const std::string&>(a[1]))) {
      return {std::any(), e};
    }
    // The slot's presentation is in place: a later reload of its profile
    // keeps the font the state chose.
    FreshSlot[S(m.Index())] = false;
    return {std::string("ok"), Error()};
  });
}

Error Producer::CreateVM(int slot, const VMLauncherConfig* cfg, VM* parent) {
  if (slot < 0 || slot > 9) return Error(fmt::Sprintf("slot %d out of range", slot));
  std::lock_guard<std::mutex> creating(createMu_[S(slot)]);
  CreatingVM[S(slot)] = true;
  interpreter::RenderSuspended = true;
  struct Leave {
    int slot;
    std::atomic<int>& builds;
    ~Leave() {
      CreatingVM[S(slot)] = false;
      interpreter::RenderSuspended = false;
      builds.fetch_add(1, std::memory_order_release);
    }
  } leave{slot, builds_[S(slot)]};

  if (auto old = Machine(slot)) old->Stop();
  // The stored bytes of both 64K banks are cleared as they lie: reading
  // them through the old machine's memory map would throw its soft
  // switches (a Disk II read at $C0E9 starts a drive's motor and lamp).
  mm_.Zero(slot);
  FreshSlot[S(slot)] = true;
  // A new machine runs an interpreter until its configuration boots media.
  settings::SetPureBoot(slot, false);
  if (mm_.HasMemory(slot)) ActivateSlot(slot, false);

  std::string profile = settings::SlotMachineProfile[S(slot)].Get();
  if (cfg != nullptr && cfg->Pakfile) {
    std::string p = cfg->Pakfile->GetProfile("apple2e-en");
    if (!p.empty()) profile = p.ends_with(".yaml") ? p : p + ".yaml";
  }

  auto vm = std::make_shared<VM>(slot, mm_, this, profile, clock_);
  if (Error e = LoadSpec(*vm, profile)) return e;
  // Keys typed for this slot stay in its own buffer.
  memory::InputView(mm_).IntEnableKeyRedirect(slot, -1, false);
  InstallHooks(*vm);
  servicebus::Unsubscribe(slot, launchers_[S(slot)].get());
  servicebus::Subscribe(slot, servicebus::LaunchFile, launchers_[S(slot)].get());
  {
    std::lock_guard<std::mutex> l(tableMu_);
    RetireLocked(slot);
    vms_[S(slot)] = vm;
  }
  vm->Start();
  if (parent != nullptr) parent->AddDependant(vm.get());
  PreInit(slot);

  if (options_.Presentation != nullptr && pstates_[S(slot)] == nullptr) {
    auto state = options_.Presentation->LoadDefault(*vm);
    if (state && state->has_value()) {
      vm->ExecuteRequest("vm.presentation.apply", {*state, std::string("init")});
    }
  }
  Error result;
  if (cfg != nullptr) result = ApplyLaunchConfig(*this, *vm, *cfg);
  hardware::Machine m;
  m.CPU = apple2helpers::GetCPU(vm->Root());
  m.StandIns = StandInROMs(slot);
  // The note needs the slot's on-screen display: a machine whose display
  // cannot take it boots without the note rather than failing the rebuild.
  if (auto* I = vm->GetInterpreter()) {
    try {
      hardware::ShowStandInNote(*I, m);
    } catch (const Failure& f) {
      fmt::Printf("slot %d: %s\n", slot, f.error().message());
    }
  }
  ReleaseLater();
  return result;
}

void Producer::PreInit(int slot) {
  BootQuiet = false;
  if (hardware::ProfileIsAppleII(settings::SlotMachineProfile[S(slot)].Get())) {
    settings::ZeroPageShim[S(slot)] = false;
    if (auto vm = Machine(slot)) core::PreInit(*vm);
  }
}

void Producer::RebootVM(int slot) {
  if (slot < 0 || slot > 9) return;
  auto old = Machine(slot);
  VM* parent = nullptr;
  memory::Word display = 0, active = 0;
  if (old) {
    if (auto* I = old->GetInterpreter(); I != nullptr && I->IsRecordingVideo()) I->StopRecording();
    parent = old->Parent();
    display = mm_.ReadGlobal(slot, memory::OLayerState);
    active = mm_.ReadGlobal(slot, memory::OActiveState);
  }
  auto cfg = BuildBootConfig(slot);
  // A machine restored from a freeze image (a saved debug state's): the
  // rebuild tells what it restores, and opens the debugger for it when so set.
  const bool restoring = cfg && cfg->Freeze.has_value();
  if (restoring) {
    const auto s = S(slot);
    PrintResetState(slot, interpreter::LaunchPending[s].load() || settings::AllowDisklessBoot[s].load(), true);
  }
  CreateVM(slot, cfg ? &*cfg : nullptr);
  if (parent != nullptr) {
    mm_.WriteGlobal(slot, memory::OActiveState, active);
    mm_.WriteGlobalSilent(slot, memory::OLayerState, display);
    parent->RemoveDependant(old.get());
    if (auto now = Machine(slot)) parent->AddDependant(now.get());
  }
  if (restoring) {
    if (auto now = Machine(slot)) OpenDebuggerFor(*now);
  }
  // The replaced machine goes once nothing else holds it either.
  old.reset();
  ReleaseLater();
}

namespace {

// Opens a pak container at a file-system path.
std::shared_ptr<files::HeliContainer> OpenPak(const std::string& path) {
  auto read = files::Files().ReadBytesViaProvider(files::GetPath(path), files::GetFilename(path));
  if (read.error) return nullptr;
  auto pak = files::NewHeliContainer(read.record, path, nullptr);
  if (!pak) return nullptr;
  return *pak;
}

}  // namespace

std::optional<VMLauncherConfig> Producer::BuildBootConfig(int slot) {
  const auto s = S(slot);
  if (auto pending = settings::PendingLaunch[s].Get()) {
    settings::PendingLaunch[s].Set(std::nullopt);
    VMLauncherConfig c;
    c.WorkingDir = pending->WorkingDir;
    c.Disks = pending->Disks;
    c.SmartPort = pending->SmartPort;
    c.RunFile = pending->RunFile;
    c.RunCommand = pending->RunCommand;
    c.Dialect = pending->Dialect;
    const std::string profile = settings::SlotMachineProfile[s].Get();
    std::pair<bool, std::string> check{false, profile};
    if (!c.Disks.empty()) {
      check = IsReconfigureNeeded(slot, c.Disks[0], profile);
    } else if (!c.SmartPort.empty()) {
      check = IsReconfigureNeeded(slot, c.SmartPort, profile);
    }
    if (check.first) settings::SlotMachineProfile[s].Set(check.second);
    if (!pending->Pakfile.empty()) {
      settings::DiskII13Sector[s] = false;
      PendingPakPath.Set(pending->Pakfile);
      if (auto pak = OpenPak(pending->Pakfile); pak && !pak->GetStartup().empty()) {
        c.Pakfile = pak;
        c.PakPath = pending->Pakfile;
      }
    }
    if (!pending->ZXState.empty()) {
      if (Error e = ReadSpectrumSnapshot(pending->ZXState)) {
        fmt::Printf("%s: %s\n", pending->ZXState, e.message());
      } else {
        ZXSnapshotPath[s].Set(pending->ZXState);
        c.ZXState = pending->ZXState;
      }
    }
    return c;
  }
  // A launch of a launcher kind waits as a restart request: the rebuilt
  // slot runs its command in its dialect.
  if (auto restart = PendingRestart[s].Get()) {
    PendingRestart[s].Set(std::nullopt);
    VMLauncherConfig c;
    c.RunCommand = restart->Command;
    c.Dialect = restart->Dialect;
    c.WorkingDir = restart->WorkDir;
    c.VideoOff = restart->IsControl;
    return c;
  }
  if (interpreter::PendingResume[s].load()) {
    interpreter::PendingResume[s] = false;
    VMLauncherConfig c;
    c.ResumeCPU = true;
    return c;
  }
  if (auto frames = PendingVideoFrames[s].Get(); !frames.empty()) {
    PendingVideoFrames[s].Set({});
    VMLauncherConfig c;
    c.VideoFrames = std::move(frames);
    c.VideoBackwards = PendingVideoBackwards[s].load();
    return c;
  }
  if (auto state = TakePendingFreeze(slot)) {
    if (*state) {
      VMLauncherConfig c;
      c.Freeze = **state;
      return c;
    }
  }
  if (slot == 0 && !PendingPakPath.Get().empty()) {
    FreshSlot[0] = true;
    settings::DiskII13Sector[0] = false;
    const std::string path = PendingPakPath.Get();
    if (auto pak = OpenPak(path); pak && !pak->GetStartup().empty()) {
      VMLauncherConfig c;
      c.Pakfile = pak;
      c.PakPath = path;
      return c;
    }
  }
  const std::string d1 = settings::Disk0Path[s].Get();
  if (!d1.empty()) {
    auto [changed, profile] = IsReconfigureNeeded(slot, d1, settings::SlotMachineProfile[s].Get());
    if (changed) settings::SlotMachineProfile[s].Set(profile);
  }
  const std::string sp = settings::SmartPortPath[s].Get();
  if (!d1.empty() || !sp.empty() || settings::AllowDisklessBoot[s].load()) {
    VMLauncherConfig c;
    c.Disks = {d1, settings::Disk1Path[s].Get()};
    c.SmartPort = sp;
    return c;
  }
  if (slot == 0 && BootToTracker.load()) {
    // -tracker: the prompt, where the tracker's command is typed once the
    // slot is up (NewProducer), as its menu entry types it.
    VMLauncherConfig c;
    c.RunCommand = " ";
    c.Dialect = "fp";
    return c;
  }
  if (slot == 0) {
    VMLauncherConfig c;
    c.RunFile = "/boot/boot.apl";
    // The user's own folder, where the first prompt's SAVE and disk
    // commands write.
    c.WorkingDir = "/local/";
    c.DropAfterRun = true;
    c.Dialect = "fp";
    return c;
  }
  // Any other Apple II slot starts at a clean prompt, as the machine's cold
  // start leaves it: its memory holds the power-up pattern, which the
  // interpreter reads as its prompt character and program pointers (a
  // prompt of character 255, FRE(0) of -65025, OUT OF MEMORY on the first
  // assignment), so NEW sets them and the screen is cleared.
  if (hardware::ProfileIsAppleII(settings::SlotMachineProfile[s].Get())) {
    VMLauncherConfig c;
    c.RunCommand = "NEW";
    c.Dialect = "fp";
    c.WorkingDir = "/local/";
    return c;
  }
  return std::nullopt;
}

std::optional<Result<std::any>> Producer::TakePendingFreeze(int slot) {
  const auto s = S(slot);
  const std::string file = interpreter::PendingFreezeFile[s].Get();
  const auto bytes = PendingFreezeBytes[s].Get();
  if (file.empty() && bytes.empty()) return std::nullopt;
  if (auto I = Current(slot)) apple2helpers::OSDPanel(*I, false);
  interpreter::PendingFreezeFile[s].Set("");
  PendingFreezeBytes[s].Set({});
  if (options_.Snapshots == nullptr) return Result<std::any>(Error("snapshots are not available"));
  if (!file.empty()) {
    fmt::Printf("Restoring STATE from file %s\n", file);
    return options_.Snapshots->LoadFile(file);
  }
  fmt::Printf("Restoring STATE from ram\n");
  return options_.Snapshots->Load(bytes);
}

// --- Selection and contexts.

void Producer::SetContext(int slot) {
  const int c = ((slot % 10) + 10) % 10;
  context_ = Machine(c) ? c : 0;
}

void Producer::SetInputContext(int slot) {
  if (slot == -1) {
    for (int k = 0; k < 10; ++k) memory::InputView(mm_).KeyIndex(k) = k;
    return;
  }
  int c = ((slot % 10) + 10) % 10;
  if (!Machine(c)) c = 0;
  inputContext_ = c;
  for (int k = 0; k < 10; ++k) memory::InputView(mm_).KeyIndex(k) = k == c ? c : 99;
}

void Producer::Select(int slot) {
  interpreter::RenderSuspended = true;
  const int chosen = ((slot % 10) + 10) % 10;
  struct Leave {
    Producer* p;
    int slot;
    ~Leave() {
      interpreter::RenderSuspended = false;
      p->SetInputContext(slot);
      p->SetContext(slot);
    }
  } leave{this, chosen};
  std::this_thread::sleep_for(5ms);
  for (int k = 0; k < 10; ++k) {
    if (k != chosen && mm_.HasMemory(k)) ActivateSlot(k, false);
  }
  auto vm = Machine(chosen);
  if (!vm || vm->IsDying()) {
    fmt::Printf("Creating an interpreter in slot %d as it was not running yet.\n", chosen);
    auto cfg = BuildBootConfig(chosen);
    CreateVM(chosen, cfg ? &*cfg : nullptr);
  }
  settings::SelectedSlot = chosen;
  auto I = Current(chosen);
  if (!I) return;
  I->SetDisabled(false);
  ActivateSlot(chosen, true);
  I->ResumeTheWorld();
  const int st = I->GetState();
  if (st == types::EntityState::kExec6502 || st == types::EntityState::kExec6502Interactive) {
    bus::VideoSyncClock::Process().StopClock();
  } else {
    StartVideoClock();
  }
}

void Producer::StartVideoClock() {
  auto& clock = bus::VideoSyncClock::Process();
  if (!clock.ClockRunning()) clock.StartClock(bus::kDefaultInterval);
}

void Producer::Activate(int slot) {
  slot = ((slot % 10) + 10) % 10;
  if (!Machine(slot)) {
    fmt::Printf("Creating an interpreter in slot %d as it was not running yet.\n", slot);
    CreateVM(slot, nullptr);
  }
  auto I = Current(slot);
  if (!I) return;
  I->SetDisabled(false);
  ActivateSlot(slot, true);
  I->ResumeTheWorld();
}

void Producer::SetMasterLayerPos(int slot, double x, double y) {
  if (slot < 0 || slot > 9) return;
  std::lock_guard<std::mutex> l(tableMu_);
  masterLayerPos_[S(slot)] = {x, y};
  forceUpdate_[S(slot)] = true;
}

std::vector<double> Producer::GetMasterLayerPos(int slot) {
  if (slot < 0 || slot > 9) return {0, 0};
  std::lock_guard<std::mutex> l(tableMu_);
  return {masterLayerPos_[S(slot)].XPercent, masterLayerPos_[S(slot)].YPercent};
}

bool Producer::ForceUpdate(int slot) const {
  return slot >= 0 && slot <= 9 && forceUpdate_[S(slot)].load();
}
void Producer::ClearForceUpdate(int slot) {
  if (slot >= 0 && slot <= 9) forceUpdate_[S(slot)] = false;
}

void Producer::SetPostCallback(int slot, std::function<void(int)> cb) {
  if (slot < 0 || slot > 9) return;
  std::lock_guard<std::mutex> l(tableMu_);
  postCallback_[S(slot)] = std::move(cb);
}

void Producer::Post(int slot) {
  if (auto cb = GetMemoryCallback(slot)) cb(slot);
}

std::function<void(int)> Producer::GetMemoryCallback(int slot) {
  if (slot < 0 || slot > 9) return nullptr;
  std::lock_guard<std::mutex> l(tableMu_);
  return postCallback_[S(slot)];
}

Error Producer::Parse(const std::string& text) {
  if (auto I = Current(context_.load())) return I->Parse(text);
  return {};
}

void Producer::SetPState(int slot, interfaces::Presentable* state, const std::string& path) {
  if (slot < 0 || slot > 9) return;
  std::lock_guard<std::mutex> l(tableMu_);
  pstates_[S(slot)] = state;
  lastPStateFile_[S(slot)] = path;
}

void Producer::SetPresentationSource(int slot, const std::string& path) {
  if (slot < 0 || slot > 9) return;
  std::lock_guard<std::mutex> l(tableMu_);
  lastPStateFile_[S(slot)] = path;
}

// --- Stopping and pausing.

void Producer::DropInterpreter(int slot) {
  if (slot < 1 || slot > 9) return;
  if (auto vm = Machine(slot)) vm->Stop();
}

// The process is ending: every machine stops, then its I/O device is told
// it is done, so that each drive writes a changed disk back to its file
// (a Disk II otherwise waits for its motor to stop, a hard disk for its
// write-back delay, and the process would end first).
void Producer::Stop() {
  for (auto& vm : Table()) {
    if (!vm) continue;
    vm->Stop();
    if (auto [dev, on] = mm_.InterpreterMappableAtAddress(vm->Index(), 0xC000); dev != nullptr)
      dev->Done();
  }
}

void Producer::StopLumoControls() {
  for (auto& vm : Table()) {
    if (!vm) continue;
    if (auto* I = vm->GetInterpreter(); I != nullptr && I->IsLumoControl()) vm->Stop();
  }
}

// Control programs and slot 1 are paused and resumed together.
void Producer::PauseLumoControls() { ForControls(true); }
void Producer::ResumeLumoControls() { ForControls(false); }

void Producer::ForControls(bool pause) {
  for (auto& vm : Table()) {
    if (!vm) continue;
    auto* I = vm->GetInterpreter();
    if (I == nullptr || (!I->IsLumoControl() && vm->Index() != 1)) continue;
    fmt::Printf(pause ? "Stop slot %d\n" : "Resume slot %d\n", vm->Index());
    if (pause) {
      I->StopTheWorld();
    } else {
      I->ResumeTheWorld();
    }
  }
}

void Producer::StopTheWorld(int slot) {
  auto I = Current(Clamp(slot));
  if (!I) return;
  I->StopTheWorld();
  I->SetDisabled(true);
  ActivateSlot(Clamp(slot), false);
}

void Producer::ResumeTheWorld(int slot) {
  slot = Clamp(slot);
  // A slot that never gets a machine is given up after ten seconds.
  for (int n = 0; n < 200 && !Machine(slot); ++n) std::this_thread::sleep_for(50ms);
  auto I = Current(slot);
  if (!I) return;
  I->ResumeTheWorld();
  I->SetDisabled(false);
  ActivateSlot(slot, true);
}

Result<std::vector<std::uint8_t>> Producer::Freeze(int slot) {
  auto vm = Machine(Clamp(slot));
  if (!vm) return Error("the slot has no machine");
  if (options_.Snapshots == nullptr) return Error("snapshots are not available");
  return options_.Snapshots->Save(*vm);
}

void Producer::InjectCommands(int slot, const std::string& text) {
  slot = Clamp(slot);
  Typing& t = typing_[S(slot)];
  std::size_t dropped = 0;
  bool start = false;
  {
    std::lock_guard<std::mutex> l(t.mu);
    for (char32_t c : utils::DecodeUtf8(text)) {
      if (t.keys.size() >= kMaxTypeIn) {
        ++dropped;
        continue;
      }
      t.keys.push_back(c);
    }
    start = !t.running && !t.keys.empty();
    if (start) t.running = true;
  }
  if (dropped > 0) {
    fmt::Printf("slot %d: %d typed characters dropped: at most %d wait to be typed\n", slot, dropped,
                kMaxTypeIn);
  }
  // The caller (a relay's I/O thread, for one) never waits for the typing.
  if (start) Spawn([this, slot] { TypeQueued(slot); });
}

void Producer::TypeQueued(int slot) {
  Typing& t = typing_[S(slot)];
  for (;;) {
    char32_t c = 0;
    {
      std::lock_guard<std::mutex> stop(stopMu_);
      std::lock_guard<std::mutex> l(t.mu);
      if (t.keys.empty() || stopping_) {
        t.keys.clear();
        t.running = false;
        return;
      }
      c = t.keys.front();
      t.keys.pop_front();
    }
    memory::InputView(mm_).KeyBufferAdd(slot, static_cast<memory::Word>(c));
    clock_->Sleep(500ms);
  }
}

void Producer::Halt(int slot) {
  if (auto I = Current(Clamp(slot))) {
    I->Halt6502(0);
    I->Halt();
  }
}

void Producer::RestartSlot(int slot) { memory::ControlView(mm_).IntSetSlotRestart(Clamp(slot), 1); }

void Producer::EndRemotes() {
  context_ = 0;
  SetInputContext(0);
  for (int s = 0; s < 10; ++s) {
    auto I = Current(s);
    if (!I) continue;
    if (I->IsRemote()) I->EndRemote();
    SetMasterLayerPos(s, 0, 0);
  }
  for (int s = 1; s <= 7; ++s) {
    if (mm_.HasMemory(s)) mm_.WriteGlobal(s, memory::OActiveState, 0);
  }
  // Slot 0's program and screen belong to its own loop, unless the slot is
  // paused (its loop then serves no tasks, and steps nothing either).
  if (auto I = Current(0)) {
    if (Error e = interpreter::RunBetweenSteps(*I, [](const interfaces::SlotRoles& on) {
          on.Get<interfaces::ExecutionControl>()->EndProgram();
          const interfaces::Display screen = on;
          apple2helpers::TEXT40(screen);
          apple2helpers::Clearscreen(screen);
          return Error();
        }))
      fmt::Printf("%s\n", e.message());
  }
}

// --- The loops.

void Producer::Run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> l(stopMu_);
      if (stopCv_.wait_for(l, paused_.load() ? 1ms : 500ms, [&] { return stopping_; })) return;
    }
    if (paused_.load()) continue;
    // No session: offline, or the online client holds none.
    api::Service& online = api::Online();
    interpreter::Offline = online.Offline() || online.NoSession();
    if (endRemotesNeeded_.exchange(false)) EndRemotes();
  }
}

void Producer::Shutdown() {
  {
    std::lock_guard<std::mutex> l(stopMu_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  for (auto& t : services_) {
    if (t.joinable()) t.join();
  }
  services_.clear();
}

void Producer::ServiceLoop(int periodMs, void (Producer::*pass)()) {
  for (;;) {
    {
      std::unique_lock<std::mutex> l(stopMu_);
      if (stopCv_.wait_for(l, std::chrono::milliseconds(periodMs), [&] { return stopping_; })) {
        return;
      }
    }
    // A failing pass is reported and the service goes on.
    panic::Do([&] { (this->*pass)(); },
              [](const panic::Failure& f) { fmt::Printf("slot host service: %s\n", f.message); });
  }
}

void Producer::StartServices() {
  services_.emplace_back([this] { ServiceLoop(500, &Producer::RebootServicePass); });
  services_.emplace_back([this] { ServiceLoop(100, &Producer::MusicServicePass); });
}

void Producer::RebootLater(int slot) {
  Spawn([this, slot] { RebootVM(slot); });
}

void Producer::RebootServicePass() {
  if (FullResetRequest.load()) {
    FullResetRequest = false;
    PendingPakPath.Set("");
    for (int s = 0; s < 10; ++s) {
      FreshSlot[S(s)] = true;
      settings::Disk0Path[S(s)].Set("");
      settings::Disk1Path[S(s)].Set("");
      settings::SmartPortPath[S(s)].Set("");
      auto vm = Machine(s);
      if (!vm) continue;
      if (s == 0) {
        RebootLater(0);
      } else {
        vm->Stop();
        // Its devices go with it, so no later build or reader of the slot
        // reaches one of them; a rebuild that replaced it meanwhile took
        // them already (and the slot keeps what that built).
        std::lock_guard<std::mutex> creating(createMu_[S(s)]);
        if (Machine(s) != vm) continue;
        hardware::RetireDevices(mm_, s);
        // Slot 0 forgets it now, so neither keeps the other.
        if (VM* parent = vm->Parent()) parent->RemoveDependant(vm.get());
        std::lock_guard<std::mutex> l(tableMu_);
        RetireLocked(s);
      }
    }
    return;
  }
  // Replaced machines whose last holder let go since the last rebuild.
  if (Retired() > 0) ReleaseUnshared();
  // Launch requests injected on a slot's bus are carried out here, off the
  // machines' loops, as sent ones are on their senders' threads.
  for (auto& l : launchers_) {
    if (l) l->ProcessPending();
  }
  for (int s = 0; s < 10; ++s) {
    if (!mm_.HasMemory(s) || mm_.ReadGlobal(s, memory::OSlotRestart) == 0) continue;
    memory::ControlView(mm_).IntSetSlotRestart(s, 0);
    RebootLater(s);
  }
}

void Producer::MusicServicePass() {
  auto t = Table();
  for (int s = 0; s < 10; ++s) {
    if (!t[S(s)]) continue;
    MusicRequest m = PendingMusic[S(s)].Get();
    if (m.Path.empty()) continue;
    PendingMusic[S(s)].Set({});
    t[S(s)]->ExecuteRequest("vm.music.stop", {});
    auto [value, err] = t[S(s)]->ExecuteRequest("vm.music.play", {m.Path, m.LeadIn, m.FadeIn});
    // A failed play is the slot's problem, not the service's: it is
    // reported and the service keeps serving the other slots.
    if (err) fmt::Printf("music for slot %d: %s\n", s, err.message());
  }
}

void Producer::WaitForHelpers() {
  for (;;) {
    std::vector<Helper> helpers;
    {
      std::lock_guard<std::mutex> l(helpersMu_);
      helpers.swap(helpers_);
    }
    if (helpers.empty()) return;
    for (auto& h : helpers) h.thread.join();
  }
}

void Producer::Spawn(std::function<void()> work) {
  std::lock_guard<std::mutex> l(helpersMu_);
  if (helpersClosed_) return;
  std::erase_if(helpers_, [](Helper& h) {
    if (!h.done->load()) return false;
    h.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  helpers_.push_back({std::thread([work = std::move(work), done] {
                        work();
                        done->store(true);
                      }),
                      done});
}

void Producer::ShowLater(int slot, const std::string& message) {
  Spawn([this, slot, message] {
    std::unique_lock<std::mutex> s(stopMu_);
    if (stopCv_.wait_for(s, 2s, [&] { return stopping_; })) return;
    s.unlock();
    if (auto I = Current(slot)) apple2helpers::OSDShow(*I, message);
  });
}

}  // namespace ambrel::core

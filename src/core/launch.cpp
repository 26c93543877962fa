// Applying a launch configuration to a new machine: one run of tasks on the
// machine's own inbox, then the presentation state, the control programs
// and VideoOff, which are carried out whatever happened before.
#include <chrono>

#include "core/hardware/apple2/iochip.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/host_cells.h"
#include "core/interpreter/runtime_cells.h"
#include "core/interpreter/vm.h"
#include "core/launchconfig.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/producer.h"
#include "files/filetypes.h"
#include "files/files.h"
#include "files/heliprovider.h"
#include "files/paths.h"
#include "fmt/console.h"
#include "utils/text.h"

namespace ambrel::core {

namespace {

using Args = std::vector<std::any>;

std::string UnslashedPath(std::string p) {
  while (!p.empty() && p.front() == '/') p.erase(0, 1);
  while (!p.empty() && p.back() == '/') p.pop_back();
  return p;
}

// Sends the tasks in order; the first refusal ends the run.
struct Tasks {
  interpreter::VM& vm;
  Error err;
  Tasks& operator()(const std::string& action, Args args = {}) {
    if (!err) err = vm.ExecuteRequest(action, args).second;
    return *this;
  }
};

Error MediaBoot(interpreter::VM& vm, const VMLauncherConfig& cfg) {
  // The slot now runs its own firmware: machine code is not served by the
  // interpreter's stand-in routines, and a halt does not end the boot.
  settings::SetPureBoot(vm.Index(), true);
  Tasks t{vm, {}};
  for (std::size_t i = 0; i < cfg.Disks.size(); ++i) {
    if (cfg.Disks[i].empty()) continue;
    if (i >= 2) break;
    t("vm.hardware.floppyinsert", {static_cast<std::int64_t>(i), cfg.Disks[i]});
  }
  if (!cfg.SmartPort.empty()) t("vm.hardware.smartportinsert", {std::int64_t{0}, cfg.SmartPort});
  const std::string model = SlotCPUModel[static_cast<std::size_t>(vm.Index())].Get();
  if (utils::HasPrefix(model, "65")) {
    t("vm.hud.mode", {std::string("mode40.preserve")})("vm.hardware.start6502");
    if (!t.err && interpreter::LiveRecording.load() && vm.Index() == 0) {
      if (auto* I = vm.GetInterpreter()) {
        I->StopRecording();
        I->StartRecording("", false);
      }
    }
  } else if (model == "Z80") {
    t("vm.hardware.startz80");
  }
  return t.err;
}

// The configuration a pak's start file asks for.
Result<VMLauncherConfig> FromPak(interpreter::VM& vm, const VMLauncherConfig& cfg,
                                 PresentationApplier* pres) {
  files::HeliContainer& pak = *cfg.Pakfile;
  const std::string path = cfg.PakPath;
  const std::string rooted = "/" + UnslashedPath(path);
  if (pres != nullptr) {
    auto state = pres->OpenFromPak(path);
    if (!state) return state.error();
    Tasks t{vm, {}};
    t("vm.files.setworkdir", {pres->Folder(*state)})("vm.presentation.apply",
                                                      {*state, std::string("init")});
    if (t.err) return t.err;
  }
  VMLauncherConfig next;
  const std::string start = pak.GetStartup();
  if (start.empty()) return next;
  if (auto m = pak.GetMusicTrack(); !m.source.empty()) {
    std::string src = utils::HasPrefix(m.source, "/") ? m.source : rooted + "/" + m.source;
    // The start-up state a pak is made with names "music.ogg" whether or
    // not the pak holds one: music that cannot play is said, and the pak
    // boots without it.
    if (Error e = vm.ExecuteRequest("vm.music.play", {src, m.leadin, m.fadein}).second) {
      fmt::Printf("%s\n", e.message());
    }
  }
  for (const std::string& name : pak.GetControlFiles()) {
    if (pak.Exists("", name + ".apl")) next.Controls.push_back(rooted + "/" + name + ".apl");
  }
  const std::string ext = files::GetExt(start);
  const files::FileMeta* meta = files::FileTypeOf(utils::ToLower(ext));
  next.WorkingDir = path;
  if (ext == "frz") {
    auto read = files::Files().ReadBytesViaProvider(rooted, start);
    if (!read.error && vm.Producer() != nullptr) {
      if (auto* codec = static_cast<Producer*>(vm.Producer())->Options().Snapshots) {
        if (auto st = codec->Load(read.record.Content)) next.Freeze = *st;
      }
    }
  } else if (meta != nullptr && meta->Bootable) {
    auto read = files::Files().ReadBytesViaProvider(rooted, start);
    const auto size = static_cast<std::int64_t>(read.record.Content.size());
    if (files::Apple2IsHighCapacity(utils::ToLower(ext), size)) {
      next.SmartPort = path + "/" + start;
    } else {
      next.Disks = {path + "/" + start};
    }
  } else if (auto l = files::IsLaunchable(ext); l.ok) {
    next.RunCommand = utils::ReplaceAll(l.launcher, "%f", start);
    next.Dialect = l.dialect;
  } else if (auto r = files::IsRunnable(ext); r.ok) {
    next.RunFile = rooted + "/" + start;
    next.Dialect = r.dialect;
  } else {
    return VMLauncherConfig{};
  }
  return next;
}

// Restores a freeze image. A machine frozen while its processor ran (the
// image holds no interpreter state: the interpreter stays stopped and the
// processor is not halted) runs its processor on from the restored
// registers, as a restore at the machine's start does; one restored for
// the debugger waits for it from its first instruction.
Error RestoreFreeze(interpreter::VM& vm, const std::any& state) {
  if (Error e = vm.ExecuteRequest("vm.freeze.restore", {state}).second) return e;
  auto* I = vm.GetInterpreter();
  mos6502::Core6502* c = I != nullptr ? apple2helpers::GetCPU(*I) : nullptr;
  if (c == nullptr || c->Halted() || I->GetState() != types::EntityState::kStopped) return {};
  const int slot = vm.Index();
  const auto s = static_cast<std::size_t>(slot);
  settings::ZeroPageShim[s] = false;
  // The firmware owns page 0, plain RAM, as when the machine started.
  if (auto b = vm.Memory().BlockMapper(slot).Get("apple2iozeropage")) {
    b->Active = false;
    auto [dev, ok] = vm.Memory().InterpreterMappableAtAddress(slot, 0xC000);
    if (auto* chip = ok ? dynamic_cast<apple2::Apple2IOChip*>(dev) : nullptr) chip->ConfigurePaging(false);
  }
  settings::SetPureBoot(slot, true);
  interpreter::LaunchPending[s] = true;
  // At normal speed, paced from now.
  settings::FastWarp = false;
  c->Warp = c->UserWarp = 1;
  c->UserWarpMode = false;
  c->CalcTiming();
  c->RestartPacing();
  c->RunState.store(settings::DebuggerAttachedSlot.load() == slot + 1 ? mos6502::kPaused : mos6502::kRun);
  I->SetState(types::EntityState::kExec6502);
  return {};
}

}  // namespace

Error StartControlPrograms(Producer& p, interpreter::VM& parent,
                           const std::vector<std::string>& programs) {
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const int target = parent.Index() + 1 + static_cast<int>(i);
    if (target > 9) {
      const std::string why =
          fmt::Sprintf("control program %s: no slot left after slot %d", programs[i], parent.Index());
      fmt::Printf("%s\n", why);
      return Error(why);
    }
    VMLauncherConfig c;
    c.Dialect = "fp";
    c.RunFile = programs[i];
    c.VideoOff = true;
    if (Error e = p.CreateVM(target, &c, &parent)) return e;
  }
  return {};
}

Error ApplyLaunchConfig(Producer& p, interpreter::VM& vm, VMLauncherConfig cfg) {
  const int slot = vm.Index();
  const auto s = static_cast<std::size_t>(slot);
  // A machine that draws its own picture has no beam frame to render.
  const bool ownPicture = cfg.ZXState.has_value() || settings::SlotOwnPicture[s].load();
  UnifiedRender[s] = ownPicture ? false : CycleAccurateVideo.load();
  if (auto* I = vm.GetInterpreter()) I->SetState(types::EntityState::kStopped);

  struct Closing {
    Producer& p;
    interpreter::VM& vm;
    const VMLauncherConfig& cfg;
    ~Closing() {
      PresentationApplier* pres = p.Options().Presentation;
      if (cfg.Pre.has_value() && pres != nullptr) {
        vm.ExecuteRequest("vm.files.setworkdir", {pres->Folder(cfg.Pre)});
        vm.ExecuteRequest("vm.presentation.apply", {cfg.Pre, std::string("init")});
      }
      StartControlPrograms(p, vm, cfg.Controls);
      if (cfg.VideoOff) {
        vm.Memory().WriteGlobal(vm.Index(), memory::OActiveState, 0);
        vm.Memory().WriteGlobalSilent(vm.Index(), memory::OLayerState, 0);
      }
    }
  } closing{p, vm, cfg};

  cfg.Forceboot = settings::AllowDisklessBoot[s].load();
  if (cfg.ZXState.has_value()) return vm.ExecuteRequest("vm.zxstate.restore", {cfg.ZXState}).second;
  if (cfg.Freeze.has_value()) return RestoreFreeze(vm, cfg.Freeze);
  if (!cfg.VideoFrames.empty()) {
    return vm.ExecuteRequest("vm.recording.play", {cfg.VideoFrames, cfg.VideoBackwards}).second;
  }
  if (cfg.ResumeCPU) return vm.ExecuteRequest("vm.cpu.resume", {}).second;
  if (!cfg.Disks.empty() || !cfg.SmartPort.empty() || cfg.Forceboot) return MediaBoot(vm, cfg);

  // A program boot.
  UnifiedRender[s] = false;
  settings::SetPureBoot(slot, false);
  settings::Disk0Path[s].Set("");
  settings::Disk1Path[s].Set("");
  settings::SmartPortPath[s].Set("");
  Tasks t{vm, {}};
  if (!cfg.RunCommand.empty()) {
    const bool loud = utils::HasPrefix(cfg.Dialect, "!");
    std::string dialect = cfg.Dialect;
    while (utils::HasPrefix(dialect, "!")) dialect.erase(0, 1);
    t("vm.hud.select", {std::string("TEXT")})("vm.hud.mode", {std::string("mode40")});
    t(loud ? "vm.interpreter.bootstrap" : "vm.interpreter.bootstrapsilent", {dialect});
    t("vm.files.setworkdir", {cfg.WorkingDir});
    if (!loud) t("vm.hud.clearscreen");
    // A blank command runs nothing but still brings the prompt back after a
    // silent start; a start with its banner asks for its prompt itself, and
    // asked again it drew a second one.
    std::vector<std::string> lines;
    if (!utils::Trim(cfg.RunCommand).empty()) lines.push_back(cfg.RunCommand);
    if (!lines.empty() || !loud) t("vm.interpreter.command", {lines});
    return t.err;
  }
  if (!cfg.RunFile.empty()) {
    const std::string line = cfg.Dialect == "logo" ? "LOAD \"" + cfg.RunFile
                                                   : "RUN \"" + cfg.RunFile + "\"";
    t("vm.hud.select", {std::string("TEXT")})("vm.hud.mode", {std::string("mode40")});
    t("vm.interpreter.bootstrapsilent", {cfg.Dialect})("vm.files.setworkdir", {cfg.WorkingDir});
    std::vector<std::string> lines{line};
    if (cfg.DropAfterRun) lines.push_back("NEW");
    t("vm.hud.clearscreen")("vm.interpreter.command", {lines});
    if (t.err) return t.err;
  }
  if (cfg.Pakfile) {
    auto next = FromPak(vm, cfg, p.Options().Presentation);
    if (!next) return next.error();
    if (next->RunFile.empty() && next->RunCommand.empty() && next->Disks.empty() &&
        next->SmartPort.empty() && !next->Freeze.has_value() && next->Controls.empty()) {
      return {};
    }
    return ApplyLaunchConfig(p, vm, std::move(*next));
  }
  return {};
}

}  // namespace ambrel::core

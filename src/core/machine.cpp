// Machine construction from a profile and the start-up defaults of a new
// Apple II slot.
#include "core/machine.h"

#include <any>
#include <cstdint>
#include <optional>

#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/dither.h"
#include "core/hardware/factory.h"
#include "core/hardware/machinespec.h"
#include "core/hires/dhr.h"
#include "core/hires/hgr.h"
#include "core/hires/indexedvideobuffer.h"
#include "core/hires/shr.h"
#include "core/host_cells.h"
#include "core/interpreter/runtime_cells.h"
#include "core/interpreter/tasks.h"
#include "core/interpreter/vm.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/types/cubemode.h"
#include "core/types/layerspecmm.h"
#include "core/types/slotmemory.h"
#include "core/types/vectors.h"
#include "video/font/decalfont.h"

namespace ambrel::core {

namespace {

// ComposeSlot replaces a slot's list only after its hardware is built, so a failed build leaves
// the list of the machine that was there before.
PerSlotGuarded<std::vector<std::string>> StandIns;

using Layers = std::vector<std::unique_ptr<types::LayerSpecMapped>>;

// The turtle's 3-D text draws with the slot's fonts, loaded from the
// built-in assets; one source serves every slot's vector buffer.
types::DecalFontSource& SlotFonts() {
  // Built on first use and kept until the program ends, so the plain pointer that BuildLayers
  // hands to each vector buffer stays valid however often the layers are rebuilt.
  static const std::unique_ptr<types::DecalFontSource> fonts = font::NewSlotFontSource();
  return *fonts;
}

// The memory a layer's screen object reads: the hint its blocks name, or
// `words` words from the layer's base.
memory::MemoryControlBlock LayerMemory(memory::MemoryMap& mm, int slot, const types::LayerSpec& l,
                                       int words) {
  // The hint must exist already: BuildLayers creates it under the same slot and layer ID before it
  // asks for the memory. With blocks present, `words` plays no part, and the size follows from the
  // blocks.
  if (!l.Blocks.empty()) return mm.GetHintedMemorySlice(slot, l.ID);
  return types::SlotRun(mm, slot, static_cast<int>(l.Base), words);
}

// Turns each layer description into a mapped descriptor with its screen object attached. Type 0
// goes to `hud`, type 1 to `gfx`; another type gets no descriptor, though its memory hint is still
// made. Both lists have 16 entries, and an entry that no layer claims stays null, so users of the
// lists must expect that.
void BuildLayers(memory::MemoryMap& mm, int slot, const std::vector<types::LayerSpec>& specs,
                 Layers& hud, Layers& gfx) {
  hud.resize(16);
  gfx.resize(16);
  auto words = types::NewSlotWords(mm, slot);
  for (const types::LayerSpec& l : specs) {
    if (!l.Blocks.empty()) {
      std::vector<memory::MemoryRange> ranges;
      for (const auto& b : l.Blocks) {
        ranges.push_back({static_cast<int>(b.Base), static_cast<int>(b.Size)});
      }
      mm.CreateMemoryHint(slot, l.ID, std::move(ranges));
    }
    // The index wraps at 16: a layer with index 17 goes to entry 1. Two layers of one type that
    // meet in an entry do not add up; the later one in the profile replaces the earlier.
    const int entry = l.Index % 16;
    if (l.Type == 0) {
      auto d = std::make_unique<types::LayerSpecMapped>(types::NewLayerSpecMapped(words, false, entry));
      // An interleaved screen keeps what the memory already shows.
      const bool keep = l.Format == types::LF_TEXT_KORVEL;
      // The profile's description is const, so the screen object is attached to a copy, and the
      // descriptor is filled from that copy.
      types::LayerSpec c = l;
      c.Control = types::NewTextBufferMapped(l.Format != types::LF_TEXT_KORVEL,
                                              static_cast<std::int64_t>(l.Base), 5,
                                              LayerMemory(mm, slot, l, 4096), nullptr, keep);
      d->PopulateFromSpec(c);
      d->SetDirty(true);
      hud[entry] = std::move(d);
    } else if (l.Type == 1) {
      auto d = std::make_unique<types::LayerSpecMapped>(types::NewLayerSpecMapped(words, true, entry));
      types::LayerSpec c = l;
      switch (l.Format) {
        case types::LF_LORES_LINEAR:
        case types::LF_LORES_KORVEL:
          c.Control = types::NewTextBufferMapped(l.Format == types::LF_LORES_LINEAR,
                                                  static_cast<std::int64_t>(l.Base), 5,
                                                  LayerMemory(mm, slot, l, 4096), nullptr,
                                                  l.Format == types::LF_LORES_KORVEL);
          break;
        case types::LF_HIRES_KORVEL: {
          auto mcb = LayerMemory(mm, slot, l, 8192);
          mcb.SetUseMM(true);
          // When no screen comes back, the layer is still installed, with its descriptor but
          // without a new screen object.
          if (auto s = hires::NewHGRScreen(types::NewMcbWords(std::move(mcb)))) c.HControl = *s;
          break;
        }
        case types::LF_XHIRES_LINEAR:
          // 280 by 192 is 53760 pixels; at four to a word the buffer needs 13440 words. Both
          // figures have to change together.
          c.HControl = std::make_shared<hires::IndexedVideoBuffer>(
              types::NewMcbWords(LayerMemory(mm, slot, l, 280 * 192 / 4)), 280, 192);
          break;
        case types::LF_VECTOR:
          c.VControl = types::NewVectorBufferMapped(
              static_cast<std::int64_t>(l.Base), 65536,
              types::NewMcbWords(LayerMemory(mm, slot, l, 65536)), &SlotFonts());
          break;
        case types::LF_DHIRES_KORVEL: {
          auto mcb = LayerMemory(mm, slot, l, 16384);
          mcb.SetUseMM(true);
          c.HControl = std::make_shared<hires::DHGRScreen>(types::NewMcbWords(std::move(mcb)));
          break;
        }
        case types::LF_CUBE:
          c.CubeControl = std::make_shared<types::CubeScreen>(
              static_cast<std::int64_t>(l.Base), 65536,
              types::NewMcbWords(LayerMemory(mm, slot, l, 65536)));
          break;
        case types::LF_SUPER_HIRES: {
          auto mcb = LayerMemory(mm, slot, l, 32768);
          mcb.SetUseMM(false);
          auto shr = std::make_shared<hires::SuperHiResBuffer>(types::NewMcbWords(std::move(mcb)),
                                                               640, 200);
          shr->SetTint(false, 1.0f, 0.5f, 0.7f);
          c.HControl = shr;
          break;
        }
        default:
          // Any other format has its descriptor only.
          break;
      }
      d->PopulateFromSpec(c);
      d->CubeControl = c.CubeControl;
      if (l.Format == types::LF_HIRES_KORVEL || l.Format == types::LF_XHIRES_LINEAR ||
          l.Format == types::LF_SUPER_HIRES) {
        d->SetDirty(true);
      }
      gfx[entry] = std::move(d);
    }
  }
}

// The profile's layers with their screen objects and the slot's fonts for
// the turtle's text, installed in the machine.
void InstallLayers(interpreter::VM& vm, const hardware::MachineSpec& spec) {
  // The order matters: ExecutorInitApple2 loads the first entry as the slot's text font, so the
  // profile's main font goes ahead of the auxiliary ones. Without a main font, the first auxiliary
  // font takes that place.
  std::vector<std::string> fonts;
  if (!spec.Font.empty()) fonts.push_back(spec.Font);
  fonts.insert(fonts.end(), spec.AuxFonts.begin(), spec.AuxFonts.end());
  settings::SlotFonts[static_cast<std::size_t>(vm.Index())].Set(fonts);
  Layers hud, gfx;
  // The lists are completed here before SetLayers takes them over, so the machine is handed a full
  // set and never a half-built one.
  BuildLayers(vm.Memory(), vm.Index(), spec.Layers, hud, gfx);
  vm.SetLayers(std::move(hud), std::move(gfx));
}

}  // namespace

// Unlike ComposeSlot, this neither applies the profile's defaults nor touches processor, cards or
// the slot's records. A profile that cannot be read returns before anything is changed.
Error LoadLayers(interpreter::VM& vm, const std::string& profile) {
  hardware::MachineSpec spec;
  if (Error e = hardware::LoadSpec(profile, spec)) return e;
  InstallLayers(vm, spec);
  return {};
}

Error LoadSpec(interpreter::VM& vm, const std::string& profile) {
  auto built = ComposeSlot(vm, profile);
  return built ? Error() : built.error();
}

Result<hardware::Machine> ComposeSlot(interpreter::VM& vm, const std::string& profile) {
  hardware::MachineSpec spec;
  if (Error e = hardware::LoadSpec(profile, spec)) return e;
  spec.ApplyDefaults();
  const int slot = vm.Index();
  const auto s = static_cast<std::size_t>(slot);
  interpreter::Interpreter& root = vm.Root();

  // Only a fresh slot takes its font from the profile here; a later rebuild keeps the font in use.
  // A font that does not load ends the whole build with an error naming the file.
  if (!spec.Font.empty() && FreshSlot[s].load()) {
    auto font = font::LoadFromFile(spec.Font);
    if (!font) return Error("font " + spec.Font + ": " + font.error().message());
    SlotTextFont[s].Set(*font);
    SlotTextFontFile[s].Set(spec.Font);
  }
  settings::SlotConfig config = settings::SlotConfigOf(slot);
  // The slot's settings may still name another profile, so the requested one is put into this
  // local configuration before the build reads it.
  config.Profile = profile;
  auto built = hardware::BuildMachineFromSpec(root, spec, config);
  if (!built) return built.error();
  root.SetSpec(profile);
  SlotCPUModel[s].Set(spec.CPU.Model);
  SlotCPUClock[s] = spec.CPU.Clocks;
  StandIns[s].Set(built->StandIns);

  InstallLayers(vm, spec);
  return std::move(*built);
}

std::vector<std::string> StandInROMs(int slot) {
  // The slot is checked before it is used as an index, so an impossible number yields an empty
  // list, the same answer as a slot with no build yet.
  if (slot < 0 || slot >= settings::kSlots) return {};
  return StandIns[static_cast<std::size_t>(slot)].Get();
}

void PreInitOverrides(memory::MemoryMap& mm, int slot) {
  if (!mm.HasMemory(slot)) return;
  for (int a = 0; a <= 0xFFFF; ++a) {
    // Bit 1 of the address picks the value: addresses 0 and 1 get 00, 2 and 3 get FF, 4 and 5 get
    // 00 again. Adding 0x10000 leaves that bit alone, so the auxiliary bank repeats the pattern
    // exactly.
    const memory::Word v = (a & 2) ? 0xFF : 0x00;
    mm.WriteGlobalSilent(slot, a, v);
    mm.WriteGlobalSilent(slot, 0x10000 + a, v);
  }
}

// Works in stages: direct settings, a first list of tasks, the renderer's records, a second list,
// then layer positions and the RAM pattern. A failed task ends all of it, so the later stages can
// rely on the earlier ones having gone through.
void PreInit(interpreter::VM& vm) {
  using interpreter::VideoModeValue;
  using interpreter::VideoPaletteTintValue;
  using interpreter::VoxelDepthValue;
  using I64 = std::int64_t;
  const int slot = vm.Index();
  const auto s = static_cast<std::size_t>(slot);
  memory::MemoryMap& mm = vm.Memory();

  settings::SpeedLock[s] = false;
  interpreter::BootstrappedByTask[s] = false;
  mm.WriteGlobalSilent(slot, 700114, 0);
  // Pictures of a new machine fill the whole page until a program sets a
  // rectangle of its own.
  apple2helpers::SetImageTarget(slot, std::nullopt);

  // std::any keeps the exact type it was given, and a reader must ask for that same type. That is
  // why numbers are written as I64{50} and texts as std::string: a bare 50 would be stored as int,
  // a bare text as const char*.
  struct Step {
    const char* action;
    std::vector<std::any> args;
  };
  // The colour, mode and clear tasks name no layer, so each group has to follow the select it
  // belongs to. The last select leaves TEXT chosen after the work on TXT2.
  std::vector<Step> steps = {
      {"vm.audio.setspeakervolume", {0.5}},
      {"vm.hud.loadfont", {std::string("fonts/appleiifont.yaml")}},
      {"vm.memory.set", {I64{50}, I64{255}}},
      {"vm.memory.set", {I64{51}, I64{255}}},
      {"vm.hud.select", {std::string("TEXT")}},
      {"vm.hud.mode", {std::string("mode40.preserve")}},
      {"vm.hud.fgcolor", {I64{15}}},
      {"vm.hud.bgcolor", {I64{0}}},
      {"vm.hud.clearscreen", {}},
      {"vm.hud.select", {std::string("TXT2")}},
      {"vm.hud.fgcolor", {I64{15}}},
      {"vm.hud.bgcolor", {I64{0}}},
      {"vm.hud.clearscreen", {}},
      {"vm.hud.setsubformat", {interpreter::LayerSubFormatValue{3}}},
      {"vm.hud.select", {std::string("TEXT")}},
  };
  for (I64 c = 0; c < 8; ++c) steps.push_back({"vm.gfx.camera.reset", {c}});
  steps.push_back({"vm.gfx.setbackdrop", {std::string(), I64{7}, 1.0f, 16.0f, 0.0f, false}});
  steps.push_back({"vm.gfx.setbackdroppos", {699.84, 480.0, -699.84}});
  steps.push_back({"vm.gfx.setoverlay", {std::string()}});
  steps.push_back({"vm.music.stop", {}});
  steps.push_back({"vm.palette.reload", {}});
  // 127 is the middle of the paddle's 0 to 255 range, the same rest position that RestartInPlace
  // gives all four paddles.
  for (I64 p = 0; p < 4; ++p) steps.push_back({"vm.input.setpaddlevalue", {p, I64{127}}});
  for (I64 b = 0; b < 3; ++b) steps.push_back({"vm.input.setpaddlebutton", {b, I64{0}}});

  // Shared by both lists: once a task has failed, `run` does nothing more, and the checks after
  // each call leave PreInit.
  bool failed = false;
  auto run = [&](const std::vector<Step>& list) {
    for (const Step& st : list) {
      if (failed) return;
      if (vm.ExecuteRequest(st.action, st.args).second) failed = true;
    }
  };
  run(steps);
  if (failed) return;

  // The renderer's record of the modes it applied, so the next frame
  // applies them again; all sprites off.
  settings::LastHGRRenderMode[s] = 0;
  settings::LastDHGRRenderMode[s] = 0;
  settings::LastVoxelDepth[s] = 8;
  settings::RenderModeDirty[s] = 1;
  if (mm.HasMemory(slot)) {
    mm.WriteGlobalSilent(slot, 655085, 0);
    mm.WriteGlobalSilent(slot, 655086, 0);
  }

  // Kept apart from the first list because these tasks set the render modes, which must come after
  // the records above are reset.
  std::vector<Step> late;
  // Read once, so HGR, SHR and ZX get the same mode even if the setting changes while the list is
  // being built.
  const int hgr = settings::DefaultHGRRender.load();
  for (auto [kind, mode] : {std::pair{"DHGR", settings::DefaultDHGRRender.load()},
                            std::pair{"HGR", hgr}, std::pair{"GR", settings::DefaultGRRender.load()},
                            std::pair{"SHR", hgr}, std::pair{"ZX", hgr}}) {
    late.push_back({"vm.gfx.setrendermode", {std::string(kind), VideoModeValue{mode}}});
  }
  late.push_back({"vm.gfx.settintmode",
                  {VideoPaletteTintValue{static_cast<int>(settings::DefaultVideoTint.load())}}});
  late.push_back({"vm.gfx.setvoxeldepth", {VoxelDepthValue{1}}});
  late.push_back({"vm.gfx.setambientlevel", {1.0f}});
  late.push_back({"vm.gfx.setdiffuselevel", {1.0f}});
  late.push_back({"vm.input.setuppercaseonly", {false}});
  late.push_back({"vm.music.setbrumellepath", {std::string(), false}});
  late.push_back({"vm.gfx.bgcolor",
                  {std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}}});
  late.push_back({"vm.input.setdisablemetamode", {false}});
  run(late);
  if (failed) return;

  if (auto* I = vm.GetInterpreter()) I->PositionAllLayers(0, 0, 0);
  memory::InputView(mm).IntEnableKeyRedirect(slot, -1, false);
  // Comes last because it fills the first 0x20000 words of the slot; a step moved behind it that
  // writes there would leave a hole in the pattern.
  PreInitOverrides(mm, slot);
}

Error LoadSlotFont(int slot, const std::string& file) {
  if (slot < 0 || slot > 9) return Error("no such slot");
  auto f = font::LoadFromFile(file);
  if (!f) return f.error();
  const auto s = static_cast<std::size_t>(slot);
  SlotTextFont[s].Set(*f);
  SlotTextFontFile[s].Set(file);
  // One flag serves all slots, and it is raised after the font and its file name are stored, so
  // whoever reacts to it finds the new font in place.
  interpreter::FontChanged = true;
  return {};
}

}  // namespace ambrel::core

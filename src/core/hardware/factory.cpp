/*
 * Builds a slot's machine from a profile. The BuildMachine overloads load the profile or fetch the
 * slot's settings, and each path ends in the BuildMachineFromSpec that takes a config. That one
 * applies defaults, runs Preflight, retires the old devices, takes a fresh processor, then
 * registers RAM, ROM and I/O blocks with the emptied memory-management unit. The memory map and
 * the settings tables indexed by slot outlive the call, so clearing must come before registering
 * and the memory reset must come last.
 */
#include "core/hardware/factory.h"

#include "core/hardware/spectrum/zxspectrum.h"

#include <algorithm>
#include <set>

#include "core/hardware/brumelle/brumelle.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/spectrum/zxspectrum.h"
#include "core/interfaces/slot_audio.h"
#include "core/memory/memorymap.h"
#include "core/settings/settings.h"
#include "fmt/format.h"
#include "utils/text.h"

namespace ambrel::hardware {

namespace {

// Names are matched exactly, case included. A card whose driver is not in this set fails
// Preflight, so a new driver needs an entry here before a profile can use it.
const std::set<std::string>& KnownDrivers() {
  static const std::set<std::string> k = {"parallel",   "softcard",     "uthernet",
                                          "mousecard",  "smartport",    "diskiicard",
                                          "slot3dummy", "mockingboard", "superserialcard"};
  return k;
}

// Everything that may fail, checked before the slot is changed.
Error Preflight(const MachineSpec& spec) {
  for (const auto& area : spec.RAM) {
    for (const auto& r : area.Regions) {
      const std::string label = area.Name + "." + r.Name;
      if (area.Type == 0 || area.Type == 1) {
        // An empty mode passes: the build then leaves the block's flags as they were constructed.
        if (!r.Mode.empty() && r.Mode != "r" && r.Mode != "w" && r.Mode != "rw" && r.Mode != "off")
          return Error("invalid state: " + r.Mode + " for " + label);
      } else if (!r.Blank) {
        // The data is loaded only to learn whether it can be, then dropped; the build loads it
        // again. Blank regions have no source to try.
        if (auto d = LoadData(r.Src, r.SrcBegin, r.SrcLength); !d) return d.error();
      }
    }
  }
  for (const auto& c : spec.Components) {
    // Slots listed under another component type are not checked here.
    if (c.Type != "apple2iochip") continue;
    for (const auto& [n, entry] : c.Slots) {
      if (n < 1 || n > 7) return Error(fmt::Sprintf("Card slot %d out of range (1 to 7)", n));
      if (!KnownDrivers().count(entry.Driver)) return Error("Failed to create card " + entry.Driver);
    }
  }
  return {};
}

// The ROM assets of the profile (its ROM regions and its cards' pages) that
// run as our stand-ins, each once, in profile order.
std::vector<std::string> StandInsOf(const MachineSpec& spec, bool sectors13) {
  std::vector<std::string> out;
  auto add = [&out](const std::string& asset) {
    // The linear search keeps the order of first appearance, which a sorted set would lose. An
    // asset shared by two cards is listed once.
    if (std::find(out.begin(), out.end(), asset) == out.end() && UsesStandIn(asset))
      out.push_back(asset);
  };
  for (const auto& area : spec.RAM)
    for (const auto& r : area.Regions)
      if (area.Type != 0 && area.Type != 1 && !r.Blank) add(r.Src);
  for (const auto& c : spec.Components) {
    for (const auto& [n, entry] : c.Slots) {
      // The source is resolved with the 13-sector option first, so the list holds the resolved
      // name and not the profile's text.
      if (entry.SlotROM) add(apple2::ResolveString(sectors13, entry.SlotROM->Source));
      if (entry.ExpROM) add(apple2::ResolveString(sectors13, entry.ExpROM->Source));
    }
  }
  return out;
}

}  // namespace

// The type is compared as an exact string. A null result is not an error: the builder skips that
// component and goes on. Only the zero-page device uses globalBase and zeroPage.
std::shared_ptr<memory::Mappable> FactoryProduce(memory::MemoryMap& mm, int globalBase, int base,
                                                 const std::string& type,
                                                 const apple2helpers::Console& e,
                                                 const DeviceMapping& item,
                                                 const MachineSpec& spec,
                                                 const settings::SlotConfig& config,
                                                 apple2::ZeroPageState* zeroPage) {
  if (type == "apple2iochip") {
    apple2::IOChipConfig c;
    c.Base = base;
    c.Options = item.Options;
    c.Slots = item.Slots;
    c.InternalC8ROM = spec.InternalC8ROM();
    c.DisklessBoot = spec.AllowDisklessBoot;
    c.Clocks = spec.CPU.Clocks;
    c.VerticalRetrace = spec.CPU.VerticalRetraceCycles;
    c.VBlankLength = spec.CPU.VBlankCycles;
    c.ScanCycles = spec.CPU.ScanCycles;
    c.FPS = spec.CPU.FPS;
    c.LoadData = LoadData;
    // The config is copied whole before AppleIIe is set from the profile; in the other order the
    // copy would overwrite it.
    c.Slot = config;
    c.Slot.AppleIIe = spec.AppleIIe();
    return apple2::Apple2IOChip::NewApple2IOChip(mm, e, c);
  }
  if (type == "zxspectrum")
    return std::make_shared<spectrum::ZXSpectrum>(mm, e, base, item.ConfigModel, spec.CPU.Clocks);
  if (type == "apple2zeropage")
    return std::make_shared<apple2::Apple2ZeroPage>(mm, globalBase, base, e, zeroPage,
                                                     config.ZeroPageShim);
  return nullptr;
}

Result<Machine> BuildMachine(const apple2helpers::Console& e, const settings::SlotConfig& config,
                             apple2::ZeroPageState* zeroPage) {
  MachineSpec spec;
  if (Error err = LoadSpec(config.Profile, spec)) return err;
  return BuildMachineFromSpec(e, std::move(spec), config, zeroPage);
}

Result<Machine> BuildMachine(const apple2helpers::Console& e, const std::string& profile,
                             apple2::ZeroPageState* zeroPage) {
  // Starts from the slot's current settings and replaces only the profile name, so the card
  // options stay as the user has them.
  settings::SlotConfig config = settings::SlotConfigOf(e.As<interfaces::ProcessorHost>().GetMemIndex());
  config.Profile = profile;
  return BuildMachine(e, config, zeroPage);
}

Result<Machine> BuildMachineFromSpec(const apple2helpers::Console& e, MachineSpec spec,
                                     apple2::ZeroPageState* zeroPage) {
  // The config comes whole from the slot's settings: nothing in it, the profile name included, is
  // taken from spec.
  return BuildMachineFromSpec(e, std::move(spec),
                              settings::SlotConfigOf(e.As<interfaces::ProcessorHost>().GetMemIndex()),
                              zeroPage);
}

void RetireDevices(memory::MemoryMap& mm, int slot) {
  // The unmapping call finishes before the loop starts, and the list it returns keeps the devices
  // alive until each has had its Done.
  for (const auto& dev : mm.UnmapInterpreterDevices(slot)) dev->Done();
}

Result<Machine> BuildMachineFromSpec(const apple2helpers::Console& e, MachineSpec specIn,
                                     const settings::SlotConfig& config,
                                     apple2::ZeroPageState* zeroPage) {
  Machine m;
  m.Spec = std::move(specIn);
  // A reference into the result, so the caller gets the spec with its defaults applied.
  MachineSpec& spec = m.Spec;
  spec.ApplyDefaults();
  if (Error err = Preflight(spec)) return err;

  auto& mm = *e.As<interfaces::ProcessorHost>().GetMemoryMap();
  const int slot = e.As<interfaces::ProcessorHost>().GetMemIndex();
  mm.AllocateSlot(slot);
  settings::AllowDisklessBoot[slot] = spec.AllowDisklessBoot;
  settings::SlotKeyEvents[slot] = spec.KeyEvents;
  settings::SlotOwnPicture[slot] = spec.OwnPicture;
  mm.WriteInterpreterMemorySilent(slot, memory::OUppercaseOnly, spec.CapsOnly ? 1 : 0);
  // The main font is always entry 0, with the auxiliary fonts after it in profile order.
  std::vector<std::string> fonts{spec.Font};
  fonts.insert(fonts.end(), spec.AuxFonts.begin(), spec.AuxFonts.end());
  settings::SlotFonts[slot] = fonts;

  // The old machine goes: its devices are unmapped and told, its processor
  // replaced.
  auto& mmu = mm.BlockMapper(slot);
  RetireDevices(mm, slot);
  apple2helpers::SetCPUProfile(slot, {spec.CPU.Model, spec.CPU.Clocks});
  apple2helpers::TrashCPU(e);
  // Machine holds a plain pointer and does not own the core. It must be fetched after TrashCPU,
  // and again whenever the slot's core is replaced later.
  m.CPU = apple2helpers::GetCPU(e);

  // A memory-management unit with nothing mapped.
  mmu.ResetFunc = nullptr;
  mmu.ClearListeners();
  // 256 pages of 256 bytes cover the processor's whole 64K, so no page still points at a block of
  // the old machine.
  for (int p = 0; p < 256; ++p) {
    mmu.SetPageRead(p, nullptr);
    mmu.SetPageWrite(p, nullptr);
  }

  for (const auto& area : spec.RAM) {
    for (const auto& r : area.Regions) {
      const std::string label = area.Name + "." + r.Name;
      // End is inclusive: a region from 0xD000 to 0xFFFF has 0x3000 bytes.
      const int size = r.End - r.Base + 1;
      memory::MemoryBlockPtr b;
      if (area.Type == 0 || area.Type == 1) {
        b = memory::NewMemoryBlockRAM(mm, slot, area.Base, r.Base, size, r.Active, label, r.Mux,
                                      r.ForceMux, area.Type);
        // A mode overrides the region's Active flag. "rw" sets only Active and relies on the
        // constructor's read and write flags, while the other modes set all three.
        if (r.Mode == "r") {
          b->Active = true;
          b->ReadOk = true;
          b->WriteOk = false;
        } else if (r.Mode == "w") {
          b->Active = true;
          b->ReadOk = false;
          b->WriteOk = true;
        } else if (r.Mode == "rw") {
          b->Active = true;
        } else if (r.Mode == "off") {
          b->Active = false;
          b->ReadOk = false;
          b->WriteOk = false;
        }
      } else {
        std::vector<Word> data;
        if (r.Blank) {
          data.assign(static_cast<size_t>(size), r.Fill);
        } else {
          auto d = LoadData(r.Src, r.SrcBegin, r.SrcLength);
          if (!d) return d.error();  // checked above; kept for safety
          data = std::move(*d);
        }
        // Mode is not applied to ROM; r.Active alone decides whether the block starts switched on.
        b = memory::NewMemoryBlockROM(mm, slot, area.Base, r.Base, size, r.Active, label, data);
      }
      mmu.Register(b);
    }
  }

  // The slot's synthesiser voices, before the chips that look them up.
  interfaces::SlotAudio* audio = e.Ask<interfaces::SlotAudio>();
  // A console without SlotAudio gives null here; the voices are still created, only their names
  // are not recorded. Clearing first drops the names of the previous machine.
  if (audio) audio->ClearAudioPorts();
  for (const auto& v : spec.Brumelle) {
    voiceports::CreateVoice(e.As<interfaces::ProcessorHost>(), v.Port, v.Name, v.Inst);
    if (audio) audio->SetAudioPort(v.Name, v.Port);
  }

  // Components report failure by throwing Failure, which becomes an ordinary error result here.
  try {
    for (const auto& item : spec.Components) {
      auto dev = FactoryProduce(mm, 0, item.Base, item.Type, e, item, spec, config, zeroPage);
      if (!dev) continue;
      const int size = dev->GetSize();
      // Each device is entered twice: in the memory map's interpreter region, from which
      // RetireDevices later takes it, and as an I/O block for the processor's accesses. The
      // block's label is lowercased because blocks are looked up by name, such as
      // "apple2iozeropage".
      mm.MapInterpreterRegion(slot, {dev->GetBase(), size}, dev);
      auto b = memory::NewMemoryBlockIO(mm, slot, dev->GetBase(), size,
                                        utils::AsciiLower(dev->GetLabel()), dev);
      b->ReadOk = true;
      b->WriteOk = true;
      b->Active = true;
      mmu.Register(b);
      if (auto chip = std::dynamic_pointer_cast<apple2::Apple2IOChip>(dev)) m.Chip = chip;
    }
  } catch (const Failure& f) {
    return f.error();
  }
  // Must follow the last Register: the pages were emptied above, and a block's Active flag takes
  // effect on them at a reset.
  mmu.Reset(false);
  m.StandIns = StandInsOf(spec, config.DiskII13Sector);
  return m;
}

bool ShowStandInNote(const apple2helpers::Display& e, const Machine& m) {
  // The null test comes before InMachineMode because a default Machine has no processor.
  if (m.StandIns.empty() || m.CPU == nullptr || !m.CPU->InMachineMode()) return false;
  apple2helpers::OSDShow(e, kStandInNote);
  return true;
}

}  // namespace ambrel::hardware

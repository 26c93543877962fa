// The component factory and the machine build: a slot's machine made from
// its profile and the slot's config (`settings::SlotConfig`: the profile's
// name and the card options; the builder hands each component the parts it
// reads, and no card reads the settings' tables), in this order (later steps find the blocks and devices of
// earlier ones by label): profile decoded and defaulted, the slot's copies
// of the profile's flags, a fresh processor, the memory-management unit
// emptied, RAM and ROM blocks in profile order, the voice ports, the
// components in profile order (zero-page shim, then the I/O chip with its
// cards), then the memory reset, which runs the chip's reset hook.
//
// Everything that can fail (the profile, every ROM image, every card
// driver and slot number) is checked before the slot is touched, so a
// failed build leaves the previous machine as it was.
//
// Not built here: the display layers and synthesiser voices (their
// subsystems create them).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/hardware/apple2/iochip.h"
#include "core/hardware/apple2/zeropage.h"
#include "core/hardware/machinespec.h"
#include "core/settings/slot_config.h"
#include "utils/error.h"

namespace ambrel::mos6502 {
class Core6502;
}

namespace ambrel::hardware {

// The device of one component, or nullptr for a kind this build has none
// of (any unknown type).
std::shared_ptr<memory::Mappable> FactoryProduce(memory::MemoryMap& mm, int globalBase, int base,
                                                 const std::string& type,
                                                 const apple2helpers::Console& e,
                                                 const DeviceMapping& item,
                                                 const MachineSpec& spec,
                                                 const settings::SlotConfig& config,
                                                 apple2::ZeroPageState* zeroPage);

struct Machine {
  MachineSpec Spec;
  mos6502::Core6502* CPU = nullptr;
  std::shared_ptr<apple2::Apple2IOChip> Chip;  // none for a machine without one
  // The ROM assets the machine runs our built-in stand-ins for.
  std::vector<std::string> StandIns;
};

// The on-screen note of a slot booting its firmware on stand-in ROMs.
inline constexpr const char* kStandInNote =
    "Stand-in ROMs: no BASIC. Add your own in Documents/Ambrel/roms";
// Shows kStandInNote on the slot's on-screen display when its processor is
// in machine mode (the slot boots its firmware) and one of its ROMs is a
// stand-in; interpreter slots need no ROM contents and show nothing. True
// when it was shown.
bool ShowStandInNote(const apple2helpers::Display& e, const Machine& m);

// The slot's machine goes: its devices leave the slot's CPU space and unit,
// and only then is each told, once, that it is done, so that nothing the
// slot reaches afterwards belongs to the machine going away.
void RetireDevices(memory::MemoryMap& mm, int slot);

// Builds the slot's machine from the config's profile file
// ("apple2e-en.yaml") with the config's options. `zeroPage` is the
// interpreter state the zero-page shim follows (may be null).
Result<Machine> BuildMachine(const apple2helpers::Console& e, const settings::SlotConfig& config,
                             apple2::ZeroPageState* zeroPage = nullptr);
// The same from a decoded profile (timing defaults are applied here); the
// config's profile name is what the cards are told the machine is.
Result<Machine> BuildMachineFromSpec(const apple2helpers::Console& e, MachineSpec spec,
                                     const settings::SlotConfig& config,
                                     apple2::ZeroPageState* zeroPage = nullptr);
// The slot's machine from `profile` with the slot's settings as they are
// now (`settings::SlotConfigOf`), for tools and tests that build a machine
// the way the program's slots are built.
Result<Machine> BuildMachine(const apple2helpers::Console& e, const std::string& profile,
                             apple2::ZeroPageState* zeroPage = nullptr);
Result<Machine> BuildMachineFromSpec(const apple2helpers::Console& e, MachineSpec spec,
                                     apple2::ZeroPageState* zeroPage = nullptr);

}  // namespace ambrel::hardware

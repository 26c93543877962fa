// A slot composed from the //e profile for the snapshot tests and
// benchmarks: every layer its video switches reach, its 64K of RAM holding
// a program, and optionally a disk in drive 1.
#pragma once

#include <stdexcept>

#include "core/hardware/apple2/diskii.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/factory.h"
#include "core/interpreter/interpreter_test.h"
#include "core/machine.h"

namespace ambrel::freeze::testing {

struct Machine;
apple2::IOCardDiskII* DiskII(Machine& m);

struct Machine {
  Machine(int slot, bool disks) : s(slot) {
    // The slot as the program composes it: the machine and every layer
    // its video switches reach.
    auto m = core::ComposeSlot(*s.vm, "apple2e-en.yaml");
    if (!m) throw std::runtime_error(m.error().message());
    machine = std::move(*m);
    // The slot runs its firmware, not an interpreter.
    machine.CPU->SetHalted(false);
    // Program-like contents: a repeating instruction pattern over main RAM.
    for (int a = 0x800; a < 0xC000; ++a) {
      s.mm.WriteInterpreterMemory(slot, a, static_cast<std::uint8_t>((a * 37) ^ (a >> 5)));
    }
    if (!disks) return;
    std::vector<std::uint8_t> dsk(143360);
    for (std::size_t i = 0; i < dsk.size(); ++i) dsk[i] = static_cast<std::uint8_t>(i * 13);
    if (auto* d = DiskII(*this)) d->InsertHelperBin(0, dsk, "work.dsk");
  }
  interpreter::testing::Slot s;
  hardware::Machine machine;
};

inline apple2::IOCardDiskII* DiskII(Machine& m) {
  if (!m.machine.Chip) return nullptr;
  for (auto& card : m.machine.Chip->cards) {
    if (auto* d = dynamic_cast<apple2::IOCardDiskII*>(card.get())) return d;
  }
  return nullptr;
}

}  // namespace ambrel::freeze::testing

// A machine of nothing but 64K of RAM in one slot of a memory map: the
// production bus without any device, on which the processor's conformance
// programs and benchmarks run.
//
// Driven by: `RamMachine(slot)`, then `Load` and the core attached with
// `Attach`. Not modelled: ROM, I/O pages, banking.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/memory/memorymap.h"

namespace ambrel::mos6502 {

class Core6502;

class RamMachine {
 public:
  explicit RamMachine(int slot = 0);
  memory::MemoryMap& Map() { return *map_; }
  int Slot() const { return slot_; }
  // Copies bytes into the CPU space from `at` upward (no cost, no capture).
  void Load(std::int64_t at, const std::vector<std::uint8_t>& bytes);
  std::uint8_t Byte(std::int64_t addr) const;
  void SetByte(std::int64_t addr, std::uint8_t v);
  // Puts the core on this machine's bus.
  void Attach(Core6502& core);

 private:
  std::unique_ptr<memory::MemoryMap> map_;
  int slot_;
  memory::MemoryBlockPtr ram_;
};

}  // namespace ambrel::mos6502

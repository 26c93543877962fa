// For tests of packages above memory: a map whose slot has plain RAM over
// the whole CPU space, as a machine builder would set it up. Such a test
// links core_memory itself.
#pragma once

#include <memory>
#include <string>

#include "core/memory/memorymap.h"

namespace ambrel::testsupport {

using memory::MemoryBlockPtr;
using memory::MemoryMap;

// Registers a RAM block over [base, base + size) of the slot's CPU space
// (storage at the same offsets) and points the page tables at it.
inline MemoryBlockPtr MapRAM(MemoryMap& mm, int slot, int base = 0, int size = 0x10000,
                             const std::string& label = "main.ram", int type = 0) {
  auto b = memory::NewMemoryBlockRAM(mm, slot, 0, base, size, true, label, 0, false, type);
  auto& mmu = mm.BlockMapper(slot);
  mmu.Register(b);
  for (int p = base / 256; p < (base + size) / 256; ++p) {
    mmu.SetPageRead(p, b.get());
    mmu.SetPageWrite(p, b.get());
  }
  return b;
}

}  // namespace ambrel::testsupport

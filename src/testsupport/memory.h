// For tests of packages above memory: a map whose slot has plain RAM over
// the whole CPU space, as a machine builder would set it up, and the
// keyboard latch over the slot's key buffer. Such a test links core_memory
// itself.
#pragma once

#include <memory>
#include <string>

#include "core/memory/input_view.h"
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

// The keyboard of a slot, as the I/O chip serves it from the key buffer:
// $C000 shows the waiting key with bit 7 set, a write to $C010 takes it.
class Keyboard : public memory::MemoryEventProcessor {
 public:
  Keyboard(memory::MemoryMap& mm, int slot) : mm_(mm), slot_(slot) {}
  std::pair<bool, bool> ProcessEvent(const std::string&, int address, memory::Word* value,
                                     int action) override {
    if (address == 0xC000 && action == memory::MA_READ) {
      *value = memory::InputView(mm_).KeyBufferSize(slot_) > 0
                   ? (memory::InputView(mm_).KeyBufferPeek(slot_) & 0x7F) | 0x80
                   : 0;
      return {false, false};
    }
    if (address == 0xC010 && action == memory::MA_WRITE) {
      if (memory::InputView(mm_).KeyBufferSize(slot_) > 0)
        (void)memory::InputView(mm_).KeyBufferGet(slot_);
      return {false, false};
    }
    return {true, true};
  }

 private:
  memory::MemoryMap& mm_;
  int slot_;
};

}  // namespace ambrel::testsupport

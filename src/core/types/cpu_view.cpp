#include "core/types/cpu_view.h"

#include "core/memory/memorymap.h"
#include "core/memory/mmu.h"

namespace ambrel::types {

// A page of plain RAM or ROM is read straight from its words, as the
// processor's bus reads it; anything else takes the memory map's path.
std::uint64_t CpuView::Word(long address) const {
  if (!mm_ || !InRange(address)) return 0;
  if (mm_->HasMemory(slot_)) {
    memory::MemoryManagementUnit& mmu = mm_->BlockMapper(slot_);
    if (const memory::Word* page = mmu.PlainReadPage(static_cast<unsigned>(address) >> 8)) {
      mmu.ForgetFirmwareRead();
      return memory::LoadWord(page[address & 0xFF]);
    }
  }
  return mm_->ReadInterpreterMemory(slot_, static_cast<int>(address));
}

void CpuView::SetWord(long address, std::uint64_t value) const {
  if (!mm_ || !InRange(address)) return;
  mm_->WriteInterpreterMemory(slot_, static_cast<int>(address), value);
}

}  // namespace ambrel::types

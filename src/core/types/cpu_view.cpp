#include "core/types/cpu_view.h"

#include "core/memory/memorymap.h"

namespace ambrel::types {

std::uint64_t CpuView::Word(long address) const {
  if (!mm_ || !InRange(address)) return 0;
  return mm_->ReadInterpreterMemory(slot_, static_cast<int>(address));
}

void CpuView::SetWord(long address, std::uint64_t value) const {
  if (!mm_ || !InRange(address)) return;
  mm_->WriteInterpreterMemory(slot_, static_cast<int>(address), value);
}

}  // namespace ambrel::types

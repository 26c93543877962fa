#include "core/types/cpu_view.h"

#include "core/memory/memorymap.h"
#include "core/memory/mmu.h"

namespace ambrel::types {

CpuView::CpuView(memory::MemoryMap* mm, int slot)
    : mm_(mm), slot_(slot), mmu_(mm && memory::ValidSlot(slot) ? &mm->BlockMapper(slot) : nullptr) {}

// A page of plain RAM or ROM is read straight from its words, as the
// processor's bus reads it; anything else takes the memory map's path.
std::uint64_t CpuView::Word(long address) const {
  if (mmu_ && InRange(address) && mm_->HasMemory(slot_)) {
    if (const memory::Word* page = mmu_->PlainReadPage(static_cast<unsigned>(address) >> 8)) {
      mmu_->ForgetFirmwareRead();
      return memory::LoadWord(page[address & 0xFF]);
    }
  }
  return MappedWord(address);
}

[[gnu::noinline]] std::uint64_t CpuView::MappedWord(long address) const {
  if (!mm_ || !InRange(address)) return 0;
  return mm_->ReadInterpreterMemory(slot_, static_cast<int>(address));
}

// Both bytes of a plain page in one look-up of the page.
int CpuView::Vector(long address) const {
  if (mmu_ && InRange(address) && (address & 0xFF) != 0xFF && mm_->HasMemory(slot_)) {
    if (const memory::Word* page = mmu_->PlainReadPage(static_cast<unsigned>(address) >> 8)) {
      mmu_->ForgetFirmwareRead();
      const auto at = static_cast<std::size_t>(address & 0xFF);
      return static_cast<int>((memory::LoadWord(page[at]) & 0xFF) |
                              ((memory::LoadWord(page[at + 1]) & 0xFF) << 8));
    }
  }
  return Byte(address) | (Byte(address + 1) << 8);
}

namespace {
bool InOnePage(long address, int n) { return n > 0 && (address & 0xFF) + n <= 0x100; }
}  // namespace

void CpuView::Bytes(long address, std::uint8_t* out, int n) const {
  if (mmu_ && InRange(address) && InOnePage(address, n) && mm_->HasMemory(slot_)) {
    if (const memory::Word* page = mmu_->PlainReadPage(static_cast<unsigned>(address) >> 8)) {
      mmu_->ForgetFirmwareRead();
      const memory::Word* w = page + (address & 0xFF);
      for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(memory::LoadWord(w[i]) & 0xFF);
      return;
    }
  }
  for (int i = 0; i < n; ++i) out[i] = Byte(address + i);
}

// The store each byte would take through WriteInterpreterMemory on a plain
// page with no mirror or hook: the page's change marks and the log see
// every byte.
void CpuView::SetBytes(long address, const std::uint8_t* bytes, int n) const {
  if (mmu_ && InRange(address) && InOnePage(address, n)) {
    memory::Word* d = mm_->SlotWords(slot_);
    memory::Word* page = mmu_->PlainWritePage(static_cast<unsigned>(address) >> 8);
    if (d != nullptr && page != nullptr && mm_->PlainWritesAllowed(slot_)) {
      memory::Word* w = page + (address & 0xFF);
      for (int i = 0; i < n; ++i) mm_->WritePlain(slot_, d, w[i], bytes[i]);
      return;
    }
  }
  for (int i = 0; i < n; ++i) SetByte(address + i, bytes[i]);
}

void CpuView::SetWord(long address, std::uint64_t value) const {
  if (!mm_ || !InRange(address)) return;
  mm_->WriteInterpreterMemory(slot_, static_cast<int>(address), value);
}

}  // namespace ambrel::types

/*
 * Connects the screen and camera types to the memory map through bounded word runs. A text
 * buffer's control block is switched to direct writes and its slot gets the write mirrors before
 * the block is wrapped as words; machine writes to the text pages then stamp the filler, while the
 * buffer's own writes do not.
 */
#include "core/types/slotmemory.h"

#include "core/settings/settings.h"

namespace ambrel::types {

std::uint64_t SlotWords::Read(std::int64_t p) const {
  if (p < 0 || p >= Size()) return 0;
  return mm_->ReadInterpreterMemory(slot_, static_cast<int>(p));
}

void SlotWords::Write(std::int64_t p, std::uint64_t v) {
  if (p >= 0 && p < Size()) mm_->WriteInterpreterMemory(slot_, static_cast<int>(p), v);
}

// All or nothing: two words at 0xFFFFF would end past the slot, so neither is written.
void SlotWords::BlockWrite(std::int64_t p, std::span<const std::uint64_t> words) {
  if (p < 0 || p + static_cast<std::int64_t>(words.size()) > Size()) return;
  mm_->BlockWrite(slot_, static_cast<int>(p), std::vector<std::uint64_t>(words.begin(), words.end()));
}

WordBlockPtr NewMcbWords(memory::MemoryControlBlock mcb) {
  return std::make_shared<McbWords>(std::move(mcb));
}

WordBlockPtr NewSlotWords(memory::MemoryMap& mm, int slot) {
  return std::make_shared<SlotWords>(mm, slot);
}

memory::MemoryControlBlock SlotRun(memory::MemoryMap& mm, int slot, int start, int length) {
  auto mcb = memory::NewMemoryControlBlock(mm, slot, false);
  mcb.Add(start, length);
  return mcb;
}

void RegisterWriteMirrors(memory::MemoryMap& mm, int slot) {
  // Clearing first frees both places, so the two mirrors below go to 0 and 1 whatever was
  // registered before.
  mm.ClearWriteMirrors(slot);
  // The written value is ignored. The slot is reduced modulo 10 and the destination to an offset
  // within the slot.
  auto stamp = [](memory::MemoryMap& m, int s, int destination, memory::Word) {
    s %= 10;
    if (m.HasMemory(s)) m.W(s, destination % 0x100000, kCellFiller);
  };
  auto add = [&](int base, int dest) {
    auto mirror = std::make_shared<memory::WriteMirror>();
    mirror->base = base;
    mirror->size = 0x400;
    mirror->destinations = {dest};
    mirror->f = stamp;
    for (int i = 0; i < 2; ++i) {
      auto cur = mm.GetWriteMirror(slot, i);
      if (!cur || (cur->base == base && cur->size == 0x400)) {
        mm.SetWriteMirror(slot, i, mirror);
        return;
      }
    }
  };
  add(0x400, 0x30000);
  add(0x10400, 0x30800);
}

std::shared_ptr<TextBuffer> NewTextBufferMapped(bool linear, std::int64_t base, TextSize size,
                                                memory::MemoryControlBlock mcb,
                                                MemoryPublisher* publisher, bool keepScreen) {
  // Both this and the mirror registration must come before the block is moved into its word
  // wrapper.
  mcb.SetUseMM(false);
  if (auto* mm = mcb.GetMM()) RegisterWriteMirrors(*mm, mcb.Index());
  return NewTextBufferMapped(linear, base, size, NewMcbWords(std::move(mcb)), publisher,
                             keepScreen);
}

std::vector<std::string> SettingsFontSource::SlotFonts(int slot) const {
  // Guards the array index; an unknown slot has no fonts.
  if (slot < 0 || slot >= settings::kSlots) return {};
  return settings::SlotFonts[slot].Get();
}

}  // namespace ambrel::types

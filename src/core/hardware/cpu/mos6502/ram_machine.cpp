/*
 * Backs one slot of its own memory map with a single RAM block; loading and inspection touch the
 * slot's words directly.
 */
#include "core/hardware/cpu/mos6502/ram_machine.h"

#include "core/hardware/cpu/mos6502/core6502.h"

namespace ambrel::mos6502 {

RamMachine::RamMachine(int slot) : map_(memory::NewMemoryMap()), slot_(slot) {
  map_->AllocateSlot(slot_);
  ram_ = memory::NewMemoryBlockRAM(*map_, slot_, 0, 0, 0x10000, true, "main.ram", 0, false, 0);
  memory::MemoryManagementUnit& mmu = map_->BlockMapper(slot_);
  mmu.Register(ram_);
  // 256 pages of 256 bytes cover the block's 0x10000 bytes.
  for (int page = 0; page < 256; ++page) {
    mmu.SetPageRead(page, ram_.get());
    mmu.SetPageWrite(page, ram_.get());
  }
}

void RamMachine::Load(std::int64_t at, const std::vector<std::uint8_t>& bytes) {
  for (std::uint8_t b : bytes) SetByte(at++, b);
}

std::uint8_t RamMachine::Byte(std::int64_t addr) const {
  memory::Word* d = map_->SlotWords(slot_);
  return static_cast<std::uint8_t>(memory::LoadWord(d[addr & 0xFFFF]));
}

void RamMachine::SetByte(std::int64_t addr, std::uint8_t v) {
  memory::Word* d = map_->SlotWords(slot_);
  // The mask wraps addresses, so a two-byte Load at 0xFFFF puts its second byte at 0x0000.
  memory::StoreWord(d[addr & 0xFFFF], v);
}

void RamMachine::Attach(Core6502& core) {
  core.MemIndex = slot_;
  // The bus gets a plain pointer; the map remains owned by this machine.
  core.Bus().AttachSlot(map_.get(), slot_);
}

}  // namespace ambrel::mos6502

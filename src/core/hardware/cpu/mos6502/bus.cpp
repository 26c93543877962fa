#include "core/hardware/cpu/mos6502/bus.h"

namespace ambrel::mos6502 {

const memory::MemoryManagementUnit::PlainReadTable CpuBus::kNoPlainReads{};
const memory::MemoryManagementUnit::PlainWriteTable CpuBus::kNoPlainWrites{};
const memory::MemoryManagementUnit::BlockTable CpuBus::kNoBlocks{};

std::uint8_t CpuBus::ReadFull(std::uint16_t addr, bool instruction) {
  if (mmu_ == nullptr) return 0;
  // Without a recorder the fast path has looked at the unit's own tables
  // already (a watched page or an opcode fetch from a device comes
  // straight here).
  if (recorder_ != nullptr) {
    // A plain page reached here only because the bus records: the word as
    // the fast path would move it.
    if (const Word* p = mmu_->PlainReadPage(addr >> 8)) {
      Forget();
      return static_cast<std::uint8_t>(memory::LoadWord(p[addr & 0xFF]));
    }
  }
  Word w = 0;
  if (instruction) {
    // The same read as the map's ReadInterpreterMemory for a CPU address
    // of a slot that has memory (checked when the slot was attached).
    mmu_->CPURead.store(true);
    mmu_->Do(addr, memory::MA_READ, &w);
    mmu_->CPURead.store(false);
  } else {
    mmu_->Do(addr, memory::MA_READ, &w);
  }
  return static_cast<std::uint8_t>(w);
}

std::uint8_t CpuBus::ReadSlow(std::uint16_t addr, bool instruction) {
  const std::uint8_t v = flat_ ? flat_[addr] : ReadFull(addr, instruction);
  if (recorder_) recorder_->push_back({addr, v, false});
  return v;
}

CpuBus::Opcode CpuBus::ReadOpcodeSlow(std::uint16_t addr) {
  Opcode op{0, nullptr};
  if (flat_) {
    op.value = flat_[addr];
  } else if (mmu_) {
    mmu_->SetFirmwareLastRead(nullptr);
    op.value = ReadFull(addr, true);
    op.firmware = mmu_->FirmwareLastRead();
  }
  if (recorder_) recorder_->push_back({addr, op.value, false});
  return op;
}

void CpuBus::WriteSlow(std::uint16_t addr, Word value) {
  if (recorder_) recorder_->push_back({addr, static_cast<std::uint8_t>(value), true});
  if (flat_) {
    flat_[addr] = static_cast<std::uint8_t>(value);
  } else if (Word* p = mmu_ ? mmu_->PlainWritePage(addr >> 8) : nullptr;
             p && map_->PlainWritesAllowed(slot_)) {
    map_->WritePlain(slot_, words_, p[addr & 0xFF], value);
  } else if (map_) {
    map_->WriteInterpreterMemory(slot_, addr, value);
  }
}

void CpuBus::WriteStackSlow(std::uint16_t addr, Word value) {
  if (recorder_) recorder_->push_back({addr, static_cast<std::uint8_t>(value), true});
  if (flat_) {
    flat_[addr] = static_cast<std::uint8_t>(value);
  } else if (Word* p = mmu_ ? mmu_->PlainWritePage(addr >> 8) : nullptr) {
    map_->WriteStackPlain(slot_, words_, p[addr & 0xFF], value);
  } else if (mmu_) {
    mmu_->Do(addr, memory::MA_WRITE, &value);
  }
}

}  // namespace ambrel::mos6502

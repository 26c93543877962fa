#include "core/hardware/cpu/mos6502/bus.h"

namespace ambrel::mos6502 {

std::uint8_t CpuBus::ReadFull(std::uint16_t addr, bool instruction) {
  if (mmu_ == nullptr) return 0;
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

void CpuBus::WriteFull(std::uint16_t addr, Word value) {
  if (map_) map_->WriteInterpreterMemory(slot_, addr, value);
}

void CpuBus::WriteStackFull(std::uint16_t addr, Word value) {
  if (mmu_) mmu_->Do(addr, memory::MA_WRITE, &value);
}

void CpuBus::Record(std::uint16_t addr, std::uint8_t value, bool write) {
  recorder_->push_back({addr, value, write});
}

}  // namespace ambrel::mos6502

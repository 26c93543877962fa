// The view of a slot's CPU address space that the value cells and the
// variable stores use: one byte per memory word, read and written as the
// slot's processor would (through its paging). Addresses outside 0..0xFFFF
// read as 0 and are not written, so a damaged table pointer can never
// reach the soft registers above the CPU space.
#pragma once

#include <cstdint>

namespace ambrel::memory {
class MemoryMap;
class MemoryManagementUnit;
}  // namespace ambrel::memory

namespace ambrel::types {

class CpuView {
 public:
  CpuView(memory::MemoryMap* mm, int slot);

  static constexpr int kTop = 0x10000;
  static bool InRange(long a) { return a >= 0 && a < kTop; }

  std::uint64_t Word(long address) const;
  void SetWord(long address, std::uint64_t value) const;
  std::uint8_t Byte(long address) const { return static_cast<std::uint8_t>(Word(address) & 0xFF); }
  void SetByte(long address, std::uint8_t v) const { SetWord(address, v); }
  // `n` consecutive bytes, as Byte and SetByte each: a run inside one plain
  // RAM page takes one look-up of the page (a variable's cell is written
  // on every statement that assigns it).
  void Bytes(long address, std::uint8_t* out, int n) const;
  void SetBytes(long address, const std::uint8_t* bytes, int n) const;
  // A 16-bit pointer stored low byte first.
  int Vector(long address) const;
  void SetVector(long address, int value) const {
    SetByte(address, static_cast<std::uint8_t>(value & 0xFF));
    SetByte(address + 1, static_cast<std::uint8_t>((value >> 8) & 0xFF));
  }

  memory::MemoryMap* mm() const { return mm_; }
  int slot() const { return slot_; }

 private:
  // The word through the memory map's own path.
  std::uint64_t MappedWord(long address) const;

  memory::MemoryMap* mm_;
  int slot_;
  // The slot's paging unit, which lives as long as the map; none for a
  // missing map or a slot out of range.
  memory::MemoryManagementUnit* mmu_;
};

}  // namespace ambrel::types

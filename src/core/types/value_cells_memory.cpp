// The cells' copies to and from slot memory, one byte per word.
#include "core/types/cpu_view.h"
#include "core/types/value_cells.h"
#include "utils/text.h"

namespace ambrel::types {

void Float5b::WriteMemory(memory::MemoryMap& mm, int slot, int address) const {
  CpuView w(&mm, slot);
  w.SetByte(address, exp);
  w.SetByte(address + 1, m4);
  w.SetByte(address + 2, m3);
  w.SetByte(address + 3, m2);
  w.SetByte(address + 4, m1);
}

void Float5b::ReadMemory(memory::MemoryMap& mm, int slot, int address) {
  CpuView w(&mm, slot);
  exp = w.Byte(address);
  m4 = w.Byte(address + 1);
  m3 = w.Byte(address + 2);
  m2 = w.Byte(address + 3);
  m1 = w.Byte(address + 4);
}

void Float5b::WriteMemoryFACFormat(memory::MemoryMap& mm, int slot, int address) const {
  CpuView w(&mm, slot);
  w.SetByte(address, exp);
  w.SetByte(address + 1, static_cast<std::uint8_t>(m4 | 0x80));
  w.SetByte(address + 2, m3);
  w.SetByte(address + 3, m2);
  w.SetByte(address + 4, m1);
  w.SetByte(address + 5, GetValue() < 0 ? 255 : 0);
}

void Float5b::ReadMemoryFACFormat(memory::MemoryMap& mm, int slot, int address) {
  CpuView w(&mm, slot);
  exp = w.Byte(address);
  std::uint8_t b1 = w.Byte(address + 1);
  m3 = w.Byte(address + 2);
  m2 = w.Byte(address + 3);
  m1 = w.Byte(address + 4);
  m4 = w.Byte(address + 5) == 255 ? b1 : static_cast<std::uint8_t>(b1 & 0x7F);
}

void Integer2b::WriteMemory(memory::MemoryMap& mm, int slot, int address) const {
  CpuView w(&mm, slot);
  w.SetByte(address, hi);
  w.SetByte(address + 1, lo);
}

void Integer2b::ReadMemory(memory::MemoryMap& mm, int slot, int address) {
  CpuView w(&mm, slot);
  hi = w.Byte(address);
  lo = w.Byte(address + 1);
}

// Applesoft keeps a descriptor's address low byte first.
void StringPtr3b::WriteMemory(memory::MemoryMap& mm, int slot, int address) const {
  CpuView w(&mm, slot);
  w.SetByte(address, length);
  w.SetByte(address + 1, lo);
  w.SetByte(address + 2, hi);
}

void StringPtr3b::ReadMemory(memory::MemoryMap& mm, int slot, int address) {
  CpuView w(&mm, slot);
  length = w.Byte(address);
  lo = w.Byte(address + 1);
  hi = w.Byte(address + 2);
}

std::string StringPtr3b::FetchString(memory::MemoryMap& mm, int slot) const {
  CpuView w(&mm, slot);
  std::string out;
  for (int i = 0; i < length; ++i) {
    auto c = static_cast<char32_t>(w.Word(Address() + i) & 0x1FFFFF);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = U'\uFFFD';
    utils::AppendUtf8(out, c);
  }
  return out;
}

void FuncPtr5b::WriteMemory(memory::MemoryMap& mm, int slot, int address) const {
  CpuView w(&mm, slot);
  w.SetByte(address, hi);
  w.SetByte(address + 1, lo);
  w.SetByte(address + 2, vhi);
  w.SetByte(address + 3, vlo);
  w.SetByte(address + 4, fb);
}

}  // namespace ambrel::types

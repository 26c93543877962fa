// The cells' copies to and from slot memory, one byte per word.
#include "core/types/cpu_view.h"
#include "core/types/value_cells.h"
#include "utils/text.h"

namespace ambrel::types {

void Float5b::WriteMemory(memory::MemoryMap& mm, int slot, int address) const {
  std::uint8_t b[5];
  ToBytes(b);
  CpuView(&mm, slot).SetBytes(address, b, 5);
}

void Float5b::ReadMemory(memory::MemoryMap& mm, int slot, int address) {
  std::uint8_t b[5];
  CpuView(&mm, slot).Bytes(address, b, 5);
  *this = FromBytes(b);
}

// The accumulator form takes six bytes: the exponent, the mantissa with bit 7 of its top byte
// forced on, and the sign in a byte of its own. 1 is written as 81 80 00 00 00 00 and -1 as 81 80
// 00 00 00 FF.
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
  // Just the value 255 keeps bit 7 of the top mantissa byte, where the cell holds its sign; for
  // other values it is cleared, so a sign byte of 0x80 reads as positive.
  m4 = w.Byte(address + 5) == 255 ? b1 : static_cast<std::uint8_t>(b1 & 0x7F);
}

void Integer2b::WriteMemory(memory::MemoryMap& mm, int slot, int address) const {
  // High byte first, so -2 is stored as FF FE.
  const std::uint8_t b[2] = {hi, lo};
  CpuView(&mm, slot).SetBytes(address, b, 2);
}

void Integer2b::ReadMemory(memory::MemoryMap& mm, int slot, int address) {
  std::uint8_t b[2];
  CpuView(&mm, slot).Bytes(address, b, 2);
  hi = b[0];
  lo = b[1];
}

// Applesoft keeps a descriptor's address low byte first.
void StringPtr3b::WriteMemory(memory::MemoryMap& mm, int slot, int address) const {
  const std::uint8_t b[3] = {length, lo, hi};
  CpuView(&mm, slot).SetBytes(address, b, 3);
}

void StringPtr3b::ReadMemory(memory::MemoryMap& mm, int slot, int address) {
  std::uint8_t b[3];
  CpuView(&mm, slot).Bytes(address, b, 3);
  length = b[0];
  lo = b[1];
  hi = b[2];
}

std::string StringPtr3b::FetchString(memory::MemoryMap& mm, int slot) const {
  CpuView w(&mm, slot);
  std::string out;
  for (int i = 0; i < length; ++i) {
    // A character comes from the whole word, not its low byte. 21 bits are enough for a code point
    // but still let 0x110000 through, so the next line replaces what UTF-8 cannot encode.
    auto c = static_cast<char32_t>(w.Word(Address() + i) & 0x1FFFFF);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = U'\uFFFD';
    utils::AppendUtf8(out, c);
  }
  return out;
}

void FuncPtr5b::WriteMemory(memory::MemoryMap& mm, int slot, int address) const {
  const std::uint8_t b[5] = {hi, lo, vhi, vlo, fb};
  CpuView(&mm, slot).SetBytes(address, b, 5);
}

}  // namespace ambrel::types

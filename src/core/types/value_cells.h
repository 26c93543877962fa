// The images of single BASIC values as Applesoft's variable table holds
// them in a slot's emulated memory: the five-byte float, the two-byte
// integer, the three-byte string descriptor and the five value bytes of a
// DEF FN record. One cell byte occupies one memory word (a write stores the
// byte, a read keeps the low 8 bits); string characters are one code point
// per word. Memory is reached through the slot's CPU view
// (`ReadInterpreterMemory` / `WriteInterpreterMemory`), so addresses below
// 0x10000 follow the slot's paging.
//
// Not modelled: the float conversion of magnitudes the exponent byte cannot
// hold (2^127 and above, below 2^-128, infinities, NaN) - `SetValue` clamps
// them (see there).
#pragma once

#include <cstdint>
#include <string>

namespace ambrel::memory {
class MemoryMap;
}

namespace ambrel::types {

// The bits of a finite, normal double rounded to the 32 mantissa bits of
// the five-byte float, as the ROM rounds on the byte below them (half away
// from zero): the 21 bits below the 31 kept after the leading one are
// cleared, and a carry moves into the exponent.
constexpr std::uint64_t FiveByteRoundedBits(std::uint64_t bits) {
  return (bits + (std::uint64_t{1} << 20)) & ~((std::uint64_t{1} << 21) - 1);
}

struct Float5b {
  std::uint8_t exp = 0, m4 = 0, m3 = 0, m2 = 0, m1 = 0;

  double GetValue() const;
  // Rounds the fraction to the 32-bit mantissa (nearest). Magnitudes beyond the format are
  // clamped: too large gives the largest value (FF 7F FF FF FF, signed),
  // too small gives 0, and NaN gives 0.
  void SetValue(double x);
  // The value through Applesoft's number printing.
  std::string String() const;

  // The cell's five bytes in memory order, for a caller that moves them
  // with the record around them.
  static Float5b FromBytes(const std::uint8_t* b) { return {b[0], b[1], b[2], b[3], b[4]}; }
  void ToBytes(std::uint8_t* b) const {
    b[0] = exp;
    b[1] = m4;
    b[2] = m3;
    b[3] = m2;
    b[4] = m1;
  }

  void WriteMemory(memory::MemoryMap& mm, int slot, int address) const;
  void ReadMemory(memory::MemoryMap& mm, int slot, int address);
  // The six-byte floating accumulator form (exp, m4|0x80, m3, m2, m1, sign).
  void WriteMemoryFACFormat(memory::MemoryMap& mm, int slot, int address) const;
  void ReadMemoryFACFormat(memory::MemoryMap& mm, int slot, int address);

  bool operator==(const Float5b&) const = default;
};

struct Integer2b {
  std::uint8_t hi = 0, lo = 0;

  static Integer2b Of(int v) {
    auto u = static_cast<std::uint16_t>(v);
    return {static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u & 0xFF)};
  }
  int Value() const { return static_cast<std::int16_t>((hi << 8) | lo); }
  std::string String() const { return std::to_string(Value()); }

  void WriteMemory(memory::MemoryMap& mm, int slot, int address) const;
  void ReadMemory(memory::MemoryMap& mm, int slot, int address);

  bool operator==(const Integer2b&) const = default;
};

struct StringPtr3b {
  std::uint8_t length = 0, hi = 0, lo = 0;

  int Address() const { return hi * 256 + lo; }
  std::string String() const { return std::to_string(Address()); }
  // The `length` characters from the address, one code point per word.
  std::string FetchString(memory::MemoryMap& mm, int slot) const;

  void WriteMemory(memory::MemoryMap& mm, int slot, int address) const;
  void ReadMemory(memory::MemoryMap& mm, int slot, int address);

  bool operator==(const StringPtr3b&) const = default;
};

struct FuncPtr5b {
  std::uint8_t hi = 0, lo = 0, vhi = 0, vlo = 0, fb = 0;

  std::string String() const { return std::to_string(lo); }
  void WriteMemory(memory::MemoryMap& mm, int slot, int address) const;

  bool operator==(const FuncPtr5b&) const = default;
};

}  // namespace ambrel::types

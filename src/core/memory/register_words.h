// What the register views share: flag registers and texts kept in
// registers, one code point a word.
#pragma once

#include <string>

#include "core/memory/memorymap.h"

namespace ambrel::memory {

// A flag register keeps the value's low byte; any non-zero value is set.
inline void SetRegisterFlag(MemoryMap& mm, int slot, int off, Word v) {
  mm.WriteGlobal(slot, off, v & 0xFF);
}
inline bool GetRegisterFlag(MemoryMap& mm, int slot, int off) {
  return mm.ReadGlobal(slot, off) != 0;
}

// Stores the text's code points from `base` on and then its byte length,
// with `lenFlags`, at `lenOff`; a text longer than kRegisterTextMax bytes is
// stored empty. `cpuWrite` stores through the machine's own write path.
void SetRegisterText(MemoryMap& mm, int slot, int lenOff, int base, const std::string& text,
                     Word lenFlags, bool cpuWrite);
// `lowByteLength`: the length word carries flags above its low byte.
std::string GetRegisterText(MemoryMap& mm, int slot, int lenOff, int base, bool lowByteLength);

}  // namespace ambrel::memory

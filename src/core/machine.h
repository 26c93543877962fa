// Building a slot's machine from its profile, and the look and feel every
// new Apple II slot starts from.
//
// `LoadSpec` records the profile's per-slot facts, loads the slot's font
// when the slot is fresh, builds the hardware (processor, memory blocks,
// devices, cards) and the 16 text and 16 graphics layer descriptors with
// the screen objects over their memory, and installs the descriptors in
// the machine. A profile that cannot be read or built leaves the slot's
// previous machine as it was.
//
// `PreInit` runs on a thread other than the machine's loop (its tasks wait
// for the loop); it stops at the first task that fails.
#pragma once

#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::interpreter {
class VM;
}
namespace ambrel::memory {
class MemoryMap;
}
namespace ambrel::hardware {
struct Machine;
}

namespace ambrel::core {

Error LoadSpec(interpreter::VM& vm, const std::string& profile);
// `LoadSpec` with the machine it built: the processor, the I/O chip (none
// for a machine without one) and the stand-in ROMs, for the tests that
// drive the slot's cards. The slot's memory map keeps the machine alive.
Result<hardware::Machine> ComposeSlot(interpreter::VM& vm, const std::string& profile);
// The layer part of `LoadSpec` alone: the profile's layers, their screen
// objects and the slot's fonts, for a slot whose hardware is its own (a
// test's slot over plain RAM).
Error LoadLayers(interpreter::VM& vm, const std::string& profile);
// The ROM assets the slot's machine runs our stand-ins for (empty before a
// build).
std::vector<std::string> StandInROMs(int slot);

// Makes the font file the slot's current text font, to be drawn from the
// next frame on; a font that does not load changes nothing.
Error LoadSlotFont(int slot, const std::string& file);

void PreInit(interpreter::VM& vm);
// Main and auxiliary RAM filled with the power-up pattern 00 00 FF FF.
void PreInitOverrides(memory::MemoryMap& mm, int slot);

}  // namespace ambrel::core

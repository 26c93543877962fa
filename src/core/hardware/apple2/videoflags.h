// The soft-switch bit sets of the Apple II I/O chip: the memory flags
// (paging of RAM, ROM and card firmware) and the video flags (what the
// display shows) and their names. Screen codes are translated by the text
// buffer's one decoder (core/types/textbuffer.h).
#pragma once

#include "debugger/debugtypes/debugtypes.h"

#include <cstdint>
#include <string>
#include <tuple>

namespace ambrel::apple2 {

using MemoryFlag = std::uint64_t;
inline constexpr MemoryFlag MF_80STORE = 0x0001, MF_ALTZP = 0x0002, MF_AUXREAD = 0x0004,
                            MF_AUXWRITE = 0x0008, MF_BANK2 = 0x0010, MF_HIGHRAM = 0x0020,
                            MF_HIRES = 0x0040, MF_PAGE2 = 0x0080, MF_SLOTC3ROM = 0x0100,
                            MF_SLOTCXROM = 0x0200, MF_WRITERAM = 0x0400, MF_INTC8ROM = 0x0800,
                            MF_EXPC8ROM = 0x1000;
// The language card's pre-write flip-flop: an odd $C08x read set it, and
// the next odd read enables writing. It pages nothing.
inline constexpr MemoryFlag MF_PREWRITE = 0x2000;
inline constexpr MemoryFlag kMemoryFlagsAtReset = 0x0610;
// Names of the set bits joined by "|" ("INTCXROM" when slot ROMs are off).
std::string MemoryFlagString(MemoryFlag f);
// The same names written over `out`, whose buffer is reused.
void WriteMemoryFlagString(MemoryFlag f, std::string& out);
// (mask, known, inverted) for a switch name.
std::tuple<MemoryFlag, bool, bool> GetMemoryFlagMask(const std::string& name);

using VideoFlag = std::uint64_t;
inline constexpr VideoFlag VF_TEXT = 0x001, VF_MIXED = 0x002, VF_HIRES = 0x004, VF_PAGE2 = 0x008,
                           VF_80COL = 0x010, VF_80STORE = 0x020, VF_DHIRES = 0x040,
                           VF_ALTCHAR = 0x080, VF_SHR = 0x100, VF_SHR_LINEAR = 0x200;
inline constexpr VideoFlag kVideoFlagsAtReset = 0x001;
std::string VideoFlagString(VideoFlag f);
void WriteVideoFlagString(VideoFlag f, std::string& out);
// The bit of a video switch name, 0 when unknown.
VideoFlag VideoFlagMask(const std::string& name);

using SoftSwitchInfo = debugtypes::SoftSwitchInfo;

}  // namespace ambrel::apple2

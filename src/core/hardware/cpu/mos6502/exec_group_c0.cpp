// The steps and routines of opcodes $C0..$FF (see exec.h).
#include "core/hardware/cpu/mos6502/exec.h"

namespace ambrel::mos6502 {

template void FillExecGroup<0xC0>(ExecEntries&);

}  // namespace ambrel::mos6502

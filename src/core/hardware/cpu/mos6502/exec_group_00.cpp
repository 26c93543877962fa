// The steps and routines of opcodes $00..$3F (see exec.h).
#include "core/hardware/cpu/mos6502/exec.h"

namespace ambrel::mos6502 {

template void FillExecGroup<0x00>(ExecEntries&);

}  // namespace ambrel::mos6502

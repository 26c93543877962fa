// The steps and routines of opcodes $80..$BF (see exec.h).
#include "core/hardware/cpu/mos6502/exec.h"

namespace ambrel::mos6502 {

template void FillExecGroup<0x80>(ExecEntries&);

}  // namespace ambrel::mos6502

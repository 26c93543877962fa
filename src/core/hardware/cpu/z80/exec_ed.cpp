// The ED prefixed opcodes, through the virtual accessors.
#include "core/hardware/cpu/z80/exec_ed.h"

namespace ambrel::z80 {
template void VirtualExec::OpED<Z80>(Z80& z);
}  // namespace ambrel::z80

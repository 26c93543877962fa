// The unprefixed opcodes on HL, through the virtual accessors.
#include "core/hardware/cpu/z80/exec_op.h"

namespace ambrel::z80 {
template void VirtualExec::Op<0, Z80>(Z80& z, std::uint8_t op);
}  // namespace ambrel::z80

// The DD and FD prefixed opcodes (HL's instructions on IX and IY), through
// the virtual accessors.
#include "core/hardware/cpu/z80/exec_op.h"

namespace ambrel::z80 {
template void VirtualExec::Op<1, Z80>(Z80& z, std::uint8_t op);
template void VirtualExec::Op<2, Z80>(Z80& z, std::uint8_t op);
}  // namespace ambrel::z80

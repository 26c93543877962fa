// The unprefixed opcodes on HL.
#include <utility>

#include "core/hardware/cpu/z80/exec_op.inc"

namespace ambrel::z80 {
template void Exec::Op<0>(Z80& z, std::uint8_t op);
}  // namespace ambrel::z80
